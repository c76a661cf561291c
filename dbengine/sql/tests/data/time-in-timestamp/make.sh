#!/bin/sh
# Makes the fixtures of this folder with the engine of an older build (REF: its source tree,
# built as Release in REF/build/rel), and what that build answered over them:
#   make.sh REF SHARED_BEFORE
# REF was the tree of commit 770073a; SHARED_BEFORE the shared file
# time-in-timestamp-before/before.orv. make_fixtures.cpp is compiled against REF's headers and
# libraries (this folder's script header comes from this tree); orvtool of REF writes the dumps
# and checks. The files it wrote are kept as they came: never make them anew with a later build.
set -eu
REF=$1
BEFORE=$2
HERE=$(cd "$(dirname "$0")" && pwd)
TREE=$(cd "$HERE/../../../../.." && pwd)
LIB=$REF/build/rel/lib
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
c++ -std=c++20 -O1 -I"$REF" -I"$TREE" "$HERE/make_fixtures.cpp" -o "$OUT/make_fixtures" \
  "$LIB/libdbsql_tools.a" "$LIB/libdbsql.a" "$LIB/libdbaccess_tools.a" "$LIB/libdbaccess.a" \
  "$LIB/libdbfile.a" "$LIB/libdbstorage.a" "$LIB/libplatform_data.a" "$LIB/libplatform_files.a" \
  "$LIB/libplatform_ui.a" "$LIB/libplatform_base.a" -lz -lbz2 -licuuc -licui18n -lpthread
"$OUT/make_fixtures" "$HERE" "$BEFORE"
TOOL=$REF/build/rel/dbengine/access/tools/orvtool
for mode in single multi; do
  "$TOOL" dump "$HERE/ways-in-$mode.orv" TW > "$HERE/dump-TW-$mode.tsv"
  "$TOOL" check "$HERE/ways-in-$mode.orv" > "$HERE/check-TW-$mode.txt"
  "$TOOL" exportsql "$HERE/ways-in-$mode.orv" TW --structure --data > "$HERE/export-TW-$mode.sql"
done
cp "$BEFORE" "$OUT/before.orv"
chmod u+w "$OUT/before.orv"
"$TOOL" exportsql "$OUT/before.orv" TT --structure --data > "$HERE/export-TT.sql"
