// The generated drive: both definition formats give the same table, and the data file reads
// back as written.
#include <gtest/gtest.h>

#include "fixture_generator.h"
#include "params_test_util.h"
#include "zeldra/params/drive_para_def.h"
#include "zeldra/params/drive_parameter_value_list.h"

using zeldra::CDriveParaDef;
using zeldra::CDriveParameter;

// Generates one drive of 3000 parameters before the first test and shares it through a static
// pointer until the suite ends, so the tests must leave it unchanged. The first test reads both
// definition files into two tables and compares them with the generator's record and with one
// another. The second walks the data file's values in written order, then looks each one up in the
// XML table.
class GeneratedDrive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    drive_ = new params_fixtures::GeneratedDrive(
        params_fixtures::GenerateDrive(params_test::ScratchDir("generated"), 3000));
  }
  static void TearDownTestSuite() { delete drive_; }
  static params_fixtures::GeneratedDrive* drive_;
};
params_fixtures::GeneratedDrive* GeneratedDrive::drive_ = nullptr;

TEST_F(GeneratedDrive, TextAndXmlGiveTheSameTable) {
  CDriveParaDef text, xml;
  // ReadDefFile picks its reader by this style, so a wrong guess is caught here before it shows up
  // as a failed read.
  ASSERT_EQ(CDriveParaDef::GetDefFileStyle(drive_->textTpx.c_str()), zeldra::DEF_FILE_STYLE_TEXT);
  ASSERT_EQ(CDriveParaDef::GetDefFileStyle(drive_->xmlTpx.c_str()), zeldra::DEF_FILE_STYLE_XML);
  ASSERT_TRUE(text.ReadDefFile(drive_->textTpx.c_str()));
  ASSERT_TRUE(xml.ReadDefFile(drive_->xmlTpx.c_str()));

  EXPECT_EQ(text.GetParameterCount(), drive_->definitionCount);
  EXPECT_EQ(xml.GetParameterCount(), drive_->definitionCount);
  // Both tables are held against the generator's record, since comparing them with each other
  // would miss a header misread the same way twice.
  for (const CDriveParaDef* t : {&text, &xml}) {
    EXPECT_EQ(t->controllerType, drive_->controllerType);
    EXPECT_EQ(t->paramTableVersion, drive_->paramTableVersion);
    EXPECT_EQ(t->firmwareVersion, drive_->firmwareVersion);
    EXPECT_EQ(t->dataSetMask, drive_->dataSetMask);
    EXPECT_TRUE(t->downloadFlagUsed);
  }

  // Counted from the text table alone; the assertions in the loop have already shown the XML entry
  // to be equal.
  unsigned arrays = 0, instances = 0, hidden = 0;
  bool typeSeen[zeldra::DT_COUNT] = {};
  for (unsigned i = 0; i < text.GetParameterCount(); ++i) {
    CDriveParameter a, b;
    ASSERT_TRUE(text.GetParameterByLfdNr(i, a));
    ASSERT_TRUE(xml.GetParameterByLfdNr(i, b));
    ASSERT_EQ(a.number, b.number) << i;
    ASSERT_EQ(a.key, b.key) << i;
    ASSERT_EQ(a.dataSet, b.dataSet) << i;
    ASSERT_EQ(a.dataType, b.dataType) << i;
    ASSERT_EQ(a.arrayLength, b.arrayLength) << i;
    ASSERT_EQ(a.address, b.address) << i;
    ASSERT_EQ(a.flags, b.flags) << i;
    ASSERT_EQ(a.lowLimit, b.lowLimit) << i;
    ASSERT_EQ(a.highLimit, b.highLimit) << i;
    ASSERT_EQ(a.defaultValue, b.defaultValue) << i;
    ASSERT_EQ(a.unit, b.unit) << i;
    ASSERT_EQ(a.name, b.name) << i;
    // The description is where the formats differ: the text reader fills it and the XML reader
    // leaves it empty.
    EXPECT_FALSE(a.description.empty());
    EXPECT_TRUE(b.description.empty());
    arrays += a.IsArrayParameter();
    instances += a.dataSet > 0;
    hidden += (a.flags & zeldra::FLAG_HIDDEN) != 0;
    typeSeen[a.dataType] = true;
  }
  // The drive holds what it is meant to show.
  EXPECT_GT(arrays, 100u);
  EXPECT_GT(instances, 800u);
  EXPECT_GT(hidden, 100u);
  // Type code 0 is not demanded; every code from 1 up must occur at least once.
  for (unsigned t = 1; t < zeldra::DT_COUNT; ++t) EXPECT_TRUE(typeSeen[t]) << t;

  CDriveParameter id;
  ASSERT_TRUE(xml.GetParameterByKey(327, -1, id));
  EXPECT_EQ(id.defaultValue, "2000");
  // Lookups by group.index number and data set agree between the formats.
  CDriveParameter a, b;
  ASSERT_TRUE(text.GetParameterByLfdNr(50, a));
  ASSERT_TRUE(text.GetParameterByPID(a.number, a.dataSet, a));
  ASSERT_TRUE(xml.GetParameterByPID(a.number, a.dataSet, b));
  EXPECT_EQ(a.address, b.address);
}

TEST_F(GeneratedDrive, DataFileReadsBackAsWritten) {
  zeldra::CDriveParameterValueList list;
  ASSERT_EQ(list.FillFromTPD(drive_->tpd.c_str()), zeldra::TPD_READ_OK);
  EXPECT_EQ(list.typeText, "Tarvo-LC");
  EXPECT_EQ(list.versionText, "12");
  EXPECT_EQ(list.controllerTypeText, "2000");
  EXPECT_EQ(list.firmwareText, "3.08");
  // Data set n sets bit n-1, so 0xFF means that data sets 1 to 8 all occur.
  EXPECT_EQ(list.dataSetMask, 0xFF);
  // Equal counts rule out surplus values, which the loop below would not notice because it ends
  // with the generator's list.
  ASSERT_EQ(list.GetCount(), drive_->values.size());
  zeldra::POSITION pos = list.GetStartPosition();
  zeldra::CDriveParameterValue v;
  for (const auto& e : drive_->values) {
    ASSERT_EQ(list.GetNext(pos, v), 1);
    ASSERT_EQ(v.keyWord, e.keyWord) << e.name;
    ASSERT_EQ(v.number, e.number) << e.name;
    ASSERT_EQ(v.arrayIndex, e.arrayIndex) << e.name;
    ASSERT_EQ(v.name, e.name);
    ASSERT_EQ(v.valueText, e.valueText) << e.name;
  }
  // Every value belongs to a definition of the table, found by key and data set.
  CDriveParaDef table;
  ASSERT_TRUE(table.ReadDefFile(drive_->xmlTpx.c_str()));
  // The first walk left the position at the end, so it has to be fetched again.
  pos = list.GetStartPosition();
  while (list.GetNext(pos, v)) {
    CDriveParameter p;
    // Key() and DataSet() give the two parts of the key word, the pair under which the table files
    // its definitions.
    ASSERT_TRUE(table.GetParameterByKey(v.Key(), v.DataSet(), p)) << v.name;
    EXPECT_EQ(p.number, v.number);
  }
}
