#!/usr/bin/env bash
# Installs build/ into a staging prefix and builds a program against it with pkg-config, so the
# installed headers, pkg-config file and driver folder are known to work together; then the
# same program through the installed CMake package.
set -euo pipefail
cd "$(dirname "$0")/.."
stage=build/stage
rm -rf "$stage"
cmake --install build --prefix "$stage" >/dev/null
pc=$(dirname "$(find "$stage" -name zeldra.pc | head -1)")
libdir=$(PKG_CONFIG_PATH="$pc" pkg-config --variable=libdir zeldra)
c++ -std=c++20 scripts/install-check/consumer.cpp \
  $(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs zeldra) -Wl,-rpath,"$libdir" \
  -o build/stage-consumer
env -u TARVO_DRIVER_PATH build/stage-consumer 2>/dev/null

# Every installed header compiles on its own from the installed tree: none needs a header that
# stays in the source tree.
inc=$(PKG_CONFIG_PATH="$pc" pkg-config --variable=includedir zeldra)
for h in $(cd "$inc" && find zeldra -name '*.h' | sort); do
  case $h in *oc.h|*linkdriver.h) lang=c ;; *) lang=c++ ;; esac
  if [ $lang = c ]; then
    echo "#include <$h>" | cc -x c -std=c11 -fsyntax-only -I"$inc" -
  else
    echo "#include <$h>" | c++ -x c++ -std=c++20 -fsyntax-only -I"$inc" -
  fi
done

# The same consumer through find_package(zeldra).
rm -rf build/stage-cmake-consumer
cmake -S scripts/install-check -B build/stage-cmake-consumer -G Ninja \
  -DCMAKE_PREFIX_PATH="$(cd "$stage" && pwd)" >/dev/null
cmake --build build/stage-cmake-consumer >/dev/null
env -u TARVO_DRIVER_PATH build/stage-cmake-consumer/consumer 2>/dev/null
# The Python module of the staging tree loads the library of the same tree.
module=$(find "$stage" -name 'tarvo.cpython-*.so' | head -1)
if [ -n "$module" ]; then
  env -u TARVO_DRIVER_PATH -u LD_LIBRARY_PATH PYTHONPATH="$(dirname "$module")" /usr/bin/python3 \
    -c 'import tarvo; assert tarvo.__version__'
fi
echo "install check: ok"
