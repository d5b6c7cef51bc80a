-- Dissector for the Tarvo PLC frame protocol, over TCP (port 10001, or "Decode As" on any
-- other port) and in raw captures of serial traffic (pcap link type USER0, one frame per
-- packet).
--
--   tshark -X lua_script:tarvo.lua -r capture.pcap -Y tarvo
--
-- A frame: 0xCC, 0x01, 0x00, service (request) or status (answer), sub-code or info byte,
-- sequence number, data length (16 bits, little endian), the data (at most 256 bytes) and a
-- CRC-16/KERMIT check word over head and data.

local tarvo = Proto("tarvo", "Tarvo PLC frame protocol")

local HEAD, CHECK, MAX_DATA = 8, 2, 256
local TCP_PORT = 10001

local services = {
  [0] = "reset", [1] = "stop", [2] = "command 2", [3] = "warm start", [4] = "cold start",
  [5] = "activate", [10] = "idle", [11] = "get status", [13] = "log in", [14] = "log out",
  [32] = "variable list", [33] = "read and clear errors", [34] = "start string read",
  [35] = "continue list", [36] = "next segment", [37] = "data request",
  [80] = "begin download", [81] = "file block", [82] = "end download", [83] = "activate file",
  [85] = "begin upload", [86] = "request block", [87] = "end upload",
  [88] = "remove boot project",
}
local list_kinds = {
  [0x0111] = "register read list", [0x0112] = "fetch values", [0x0291] = "write values",
  [0x0311] = "register string", [0x0312] = "string request", [0x01FE] = "read and clear errors",
}
local plc_states = { [1] = "POWER ON", [2] = "RUN", [4] = "STOP", [8] = "HALT", [32] = "LOADING" }
local file_kinds = { [1] = "boot project", [10] = "named file" }
local check_status = { [0] = "Bad", [1] = "Good", [2] = "Missing" }
local directions = { [0] = "request", [1] = "answer" }

local f = {
  start = ProtoField.uint8("tarvo.start", "Start byte", base.HEX),
  direction = ProtoField.uint8("tarvo.direction", "Direction", base.DEC, directions),
  service = ProtoField.uint8("tarvo.service", "Service", base.DEC, services),
  sub = ProtoField.uint8("tarvo.sub", "Sub-code", base.DEC),
  status = ProtoField.uint8("tarvo.status", "Status", base.HEX),
  st_busy = ProtoField.bool("tarvo.status.busy", "QS_BUSY", 8, nil, 0x01),
  st_unknown = ProtoField.bool("tarvo.status.unknown", "QS_UNKNOWN", 8, nil, 0x02),
  st_more = ProtoField.bool("tarvo.status.more_data", "More data", 8, nil, 0x08),
  st_error = ProtoField.bool("tarvo.status.error", "QS_ERROR", 8, nil, 0x10),
  st_info = ProtoField.bool("tarvo.status.info", "Info valid", 8, nil, 0x20),
  st_denied = ProtoField.bool("tarvo.status.denied", "QS_DENIED", 8, nil, 0x40),
  info = ProtoField.uint8("tarvo.info", "Info", base.HEX),
  in_err = ProtoField.bool("tarvo.info.err_detect", "QSINFO_ERR_DETECT", 8, nil, 0x01),
  in_mode = ProtoField.bool("tarvo.info.wrong_mode", "QSINFO_WRONG_MODE", 8, nil, 0x02),
  in_nodata = ProtoField.bool("tarvo.info.no_data", "QSINFO_NO_DATA", 8, nil, 0x04),
  in_many = ProtoField.bool("tarvo.info.too_many_data", "QSINFO_TOO_MANY_DATA", 8, nil, 0x08),
  in_order = ProtoField.bool("tarvo.info.unexpect_order", "QSINFO_UNEXPECT_ORDER", 8, nil, 0x10),
  in_debug = ProtoField.bool("tarvo.info.debug_active", "QSINFO_DEBUG_ACTIVE", 8, nil, 0x20),
  in_bp = ProtoField.bool("tarvo.info.sps_on_bp", "QSINFO_SPS_ON_BP", 8, nil, 0x40),
  seq = ProtoField.uint8("tarvo.seq", "Sequence number", base.DEC),
  length = ProtoField.uint16("tarvo.length", "Data length", base.DEC),
  data = ProtoField.bytes("tarvo.data", "Data"),
  checkword = ProtoField.uint16("tarvo.checkword", "Check word", base.HEX),
  check_status = ProtoField.uint8("tarvo.checkword.status", "Check word status", base.DEC,
                                  check_status),
  check_expected = ProtoField.uint16("tarvo.checkword.expected", "Expected check word", base.HEX),
  answer_to = ProtoField.uint8("tarvo.answer_to", "Answer to service", base.DEC, services),
  list_kind = ProtoField.uint16("tarvo.list.kind", "List kind", base.HEX, list_kinds),
  list_bytes = ProtoField.uint16("tarvo.list.bytes", "List bytes", base.DEC),
  list_count = ProtoField.uint16("tarvo.list.count", "Element count", base.DEC),
  el_address = ProtoField.uint32("tarvo.element.address", "Address", base.HEX),
  el_area = ProtoField.uint8("tarvo.element.area", "Area", base.DEC),
  el_size = ProtoField.uint16("tarvo.element.size", "Size", base.DEC),
  el_kind = ProtoField.uint8("tarvo.element.kind", "Kind", base.HEX),
  el_letter = ProtoField.string("tarvo.element.letter", "Letter"),
  el_bit = ProtoField.uint8("tarvo.element.bit", "Bit (+1, 0 = whole)", base.DEC),
  el_value = ProtoField.bytes("tarvo.element.value", "Value"),
  fetch = ProtoField.bytes("tarvo.fetch.data", "Fetched values"),
  plc_state = ProtoField.uint8("tarvo.state", "PLC state", base.DEC, plc_states),
  os = ProtoField.string("tarvo.status_record.os", "Operating system"),
  firmware = ProtoField.string("tarvo.status_record.firmware", "Firmware"),
  project = ProtoField.string("tarvo.status_record.project", "Project"),
  boot = ProtoField.string("tarvo.status_record.boot_project", "Boot project"),
  err_flag = ProtoField.bool("tarvo.status_record.errors_pending", "Errors pending", 8, nil, 0x20),
  file_length = ProtoField.uint32("tarvo.file.length", "File length", base.DEC),
  file_kind = ProtoField.uint8("tarvo.file.kind", "File kind", base.DEC, file_kinds),
  file_name = ProtoField.string("tarvo.file.name", "File name"),
  block = ProtoField.bytes("tarvo.file.block", "File block"),
}
local field_list = {}
for _, v in pairs(f) do field_list[#field_list + 1] = v end
tarvo.fields = field_list

local ef_bad_check = ProtoExpert.new("tarvo.checkword.bad", "Check word does not match",
                                     expert.group.CHECKSUM, expert.severity.ERROR)
local ef_truncated = ProtoExpert.new("tarvo.truncated", "Frame truncated",
                                     expert.group.MALFORMED, expert.severity.ERROR)
local ef_bad_start = ProtoExpert.new("tarvo.bad_start", "Start byte is not 0xCC",
                                     expert.group.MALFORMED, expert.severity.WARN)
local ef_bad_length = ProtoExpert.new("tarvo.bad_length", "Data length above 256",
                                      expert.group.MALFORMED, expert.severity.ERROR)
tarvo.experts = { ef_bad_check, ef_truncated, ef_bad_start, ef_bad_length }

-- CRC-16/KERMIT: reflected polynomial 0x8408, initial value 0.
local crc_table = {}
for i = 0, 255 do
  local reg = i
  for _ = 1, 8 do
    if bit32.band(reg, 1) ~= 0 then
      reg = bit32.bxor(bit32.rshift(reg, 1), 0x8408)
    else
      reg = bit32.rshift(reg, 1)
    end
  end
  crc_table[i] = reg
end
local function crc16(tvb, offset, count)
  local reg = 0
  local bytes = tvb:bytes(offset, count)
  for i = 0, count - 1 do
    reg = bit32.bxor(bit32.rshift(reg, 8), crc_table[bit32.band(bit32.bxor(reg, bytes:get_index(i)), 0xFF)])
  end
  return reg
end

-- Which frames are requests: over TCP those sent to the server port; in a serial capture the
-- first frame of a sequence number is the request and the next one with it the answer.
-- Decided on the first pass and kept per frame number.
local serial_direction = {}
local serial_last = { seq = -1, answered = true }
local request_service = {}  -- [conversation key .. seq] = service of the last request

local function text(tvb, offset, size)
  return tvb(offset, size):stringz()
end

local function add_read_elements(tree, tvb, offset, stop)
  local n = 0
  while offset + 14 <= stop do
    n = n + 1
    local e = tree:add(tvb(offset, 14), "Read element " .. n)
    e:add_le(f.el_address, tvb(offset, 3))
    e:add(f.el_area, tvb(offset + 3, 1))
    e:add_le(f.el_size, tvb(offset + 6, 2))
    e:add(f.el_kind, tvb(offset + 9, 1))
    e:add(f.el_letter, tvb(offset + 11, 1))
    e:add(f.el_bit, tvb(offset + 13, 1))
    offset = offset + 14
  end
end

local function add_write_elements(tree, tvb, offset, stop, count)
  for n = 1, count do
    if offset + 16 > stop then return end
    local size = tvb(offset + 10, 2):le_uint()
    local whole = math.min(16 + size, stop - offset)
    local e = tree:add(tvb(offset, whole), "Write element " .. n)
    e:add_le(f.el_address, tvb(offset, 3))
    e:add(f.el_area, tvb(offset + 3, 1))
    e:add_le(f.el_size, tvb(offset + 10, 2))
    e:add(f.el_letter, tvb(offset + 12, 1))
    e:add(f.el_bit, tvb(offset + 14, 1))
    if size > 0 and offset + 16 + size <= stop then
      e:add(f.el_value, tvb(offset + 16, size))
    end
    offset = offset + 16 + size
  end
end

local function add_descriptor(tree, tvb, offset, stop)
  if offset + 32 > stop then return end
  local d = tree:add(tvb(offset, 32), "File descriptor")
  d:add_le(f.file_length, tvb(offset + 4, 4))
  d:add(f.file_kind, tvb(offset + 16, 1))
  d:add(f.file_name, tvb(offset + 19, 13), text(tvb, offset + 19, 13))
end

local function dissect_request_data(tree, tvb, service, offset, n)
  local stop = offset + n
  if service == 32 and n >= 2 then
    local kind = tvb(offset, 2):le_uint()
    tree:add_le(f.list_kind, tvb(offset, 2))
    if n >= 6 then
      tree:add_le(f.list_bytes, tvb(offset + 2, 2))
      tree:add_le(f.list_count, tvb(offset + 4, 2))
      if kind == 0x0111 or kind == 0x0311 then
        add_read_elements(tree, tvb, offset + 6, stop)
      elseif kind == 0x0291 then
        add_write_elements(tree, tvb, offset + 6, stop, tvb(offset + 4, 2):le_uint())
      end
    end
  elseif service == 35 then
    add_read_elements(tree, tvb, offset, stop)
  elseif service == 37 and n >= 2 then
    tree:add_le(f.list_kind, tvb(offset, 2))
  elseif service == 80 or service == 85 or service == 88 then
    add_descriptor(tree, tvb, offset, stop)
  elseif service == 81 then
    tree:add(f.block, tvb(offset, n))
  end
end

local function dissect_answer_data(tree, tvb, service, offset, n)
  if service == 11 and n >= 152 then
    local r = tree:add(tvb(offset, n), "Status record")
    r:add(f.plc_state, tvb(offset, 1))
    r:add(f.os, tvb(offset + 4, 32), text(tvb, offset + 4, 32))
    r:add(f.firmware, tvb(offset + 36, 32), text(tvb, offset + 36, 32))
    r:add(f.project, tvb(offset + 68, 12), text(tvb, offset + 68, 12))
    r:add(f.boot, tvb(offset + 80, 39), text(tvb, offset + 80, 39))
    r:add(f.err_flag, tvb(offset + 119, 1))
  elseif service == 10 and n >= 1 then
    tree:add(f.plc_state, tvb(offset, 1))
  elseif service == 37 or service == 36 then
    tree:add(f.fetch, tvb(offset, n))
  elseif service == 86 then
    tree:add(f.block, tvb(offset, n))
  end
end

local function is_request(tvb, pinfo, seq)
  if pinfo.src_port ~= 0 or pinfo.dst_port ~= 0 then
    -- "Decode As" on a port: the frames sent to the matched port are the requests.
    local server = pinfo.match_uint
    if server == nil or server == 0 then server = TCP_PORT end
    return pinfo.dst_port == server
  end
  local known = serial_direction[pinfo.number]
  if known == nil then
    known = not (seq == serial_last.seq and not serial_last.answered)
    serial_last.seq = seq
    serial_last.answered = not known
    serial_direction[pinfo.number] = known
  end
  return known
end

-- Dissects one whole (or truncated) frame at the start of tvb; returns the bytes used.
local function dissect_frame(tvb, pinfo, root)
  local have = tvb:len()
  pinfo.cols.protocol = "TARVO"
  local tree = root:add(tarvo, tvb(0, math.min(have, HEAD + MAX_DATA + CHECK)))
  if have < HEAD then
    tree:add_proto_expert_info(ef_truncated, "Frame head truncated")
    tree:add(f.check_status, 2):set_generated()
    pinfo.cols.info = "Truncated frame head"
    return have
  end
  local start = tvb(0, 1):uint()
  local item = tree:add(f.start, tvb(0, 1))
  if start ~= 0xCC then item:add_proto_expert_info(ef_bad_start) end
  local seq = tvb(5, 1):uint()
  local n = tvb(6, 2):le_uint()
  local request = is_request(tvb, pinfo, seq)
  tree:add(f.direction, request and 0 or 1):set_generated()
  local key = tostring(pinfo.src) .. ">" .. tostring(pinfo.dst)
  local info_text
  local service
  if request then
    service = tvb(3, 1):uint()
    tree:add(f.service, tvb(3, 1))
    tree:add(f.sub, tvb(4, 1))
    request_service[key .. ":" .. seq] = service
    info_text = string.format("Request %s (%d)", services[service] or "unknown", service)
  else
    local back = tostring(pinfo.dst) .. ">" .. tostring(pinfo.src)
    service = request_service[back .. ":" .. seq]
    local st = tree:add(f.status, tvb(3, 1))
    st:add(f.st_busy, tvb(3, 1)); st:add(f.st_unknown, tvb(3, 1)); st:add(f.st_more, tvb(3, 1))
    st:add(f.st_error, tvb(3, 1)); st:add(f.st_info, tvb(3, 1)); st:add(f.st_denied, tvb(3, 1))
    local inf = tree:add(f.info, tvb(4, 1))
    inf:add(f.in_err, tvb(4, 1)); inf:add(f.in_mode, tvb(4, 1)); inf:add(f.in_nodata, tvb(4, 1))
    inf:add(f.in_many, tvb(4, 1)); inf:add(f.in_order, tvb(4, 1)); inf:add(f.in_debug, tvb(4, 1))
    inf:add(f.in_bp, tvb(4, 1))
    if service ~= nil then tree:add(f.answer_to, service):set_generated() end
    info_text = string.format("Answer status 0x%02x info 0x%02x", tvb(3, 1):uint(), tvb(4, 1):uint())
    if service ~= nil then info_text = info_text .. " to " .. (services[service] or tostring(service)) end
  end
  tree:add(f.seq, tvb(5, 1))
  local len_item = tree:add_le(f.length, tvb(6, 2))
  info_text = info_text .. string.format(", seq %d, len %d", seq, n)
  if n > MAX_DATA then
    len_item:add_proto_expert_info(ef_bad_length)
    tree:add(f.check_status, 2):set_generated()
    pinfo.cols.info = info_text .. " [bad length]"
    return have
  end
  local data_have = math.min(n, have - HEAD)
  if data_have > 0 then
    local d = tree:add(f.data, tvb(HEAD, data_have))
    if data_have == n then
      if request then
        dissect_request_data(d, tvb, service, HEAD, n)
      else
        dissect_answer_data(d, tvb, service, HEAD, n)
      end
    end
  end
  if have < HEAD + n + CHECK then
    tree:add_proto_expert_info(ef_truncated)
    tree:add(f.check_status, 2):set_generated()
    pinfo.cols.info = info_text .. " [truncated]"
    return have
  end
  local sent = tvb(HEAD + n, 2):le_uint()
  local expected = crc16(tvb, 0, HEAD + n)
  local ci = tree:add_le(f.checkword, tvb(HEAD + n, 2))
  if sent == expected then
    tree:add(f.check_status, 1):set_generated()
  else
    tree:add(f.check_status, 0):set_generated()
    tree:add(f.check_expected, expected):set_generated()
    ci:add_proto_expert_info(ef_bad_check)
    info_text = info_text .. " [bad check word]"
  end
  pinfo.cols.info = info_text
  return HEAD + n + CHECK
end

local function frame_length(tvb, pinfo, offset)
  local n = tvb(offset + 6, 2):le_uint()
  if n > MAX_DATA then return tvb:len() - offset end
  return HEAD + n + CHECK
end

function tarvo.dissector(tvb, pinfo, tree)
  if pinfo.src_port ~= 0 or pinfo.dst_port ~= 0 then
    -- TCP: whole frames, put together from the segments.
    return dissect_tcp_pdus(tvb, tree, HEAD, frame_length, dissect_frame, true)
  end
  return dissect_frame(tvb, pinfo, tree)
end

function tarvo.init()
  serial_direction = {}
  serial_last = { seq = -1, answered = true }
  request_service = {}
end

DissectorTable.get("tcp.port"):add(TCP_PORT, tarvo)
DissectorTable.get("wtap_encap"):add(wtap.USER0, tarvo)
