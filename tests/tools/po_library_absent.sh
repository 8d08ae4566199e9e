#!/bin/sh
# The tool where the gettext PO library cannot be loaded: in a mount
# namespace of the test's own, an empty file is bound over the library.
# Commands that need no PO file start and work as ever; each that reads or
# writes one fails with status 3 and names the library it lacks, whichever
# way its command runs; the resource generator says the same. Skipped (77)
# where no such namespace can be made.
#   po_library_absent.sh QRXNL QRXRESGEN RESOURCE_DIR PO_LIBRARY_FILE WORK_DIR
set -u
qrxnl=$1 resgen=$2 resources=$3 library=$4 work=$5
if ! unshare -rm true 2>/dev/null; then
  echo "no mount namespace can be made here"
  exit 77
fi
mkdir -p "$work" && cd "$work" || exit 1
printf 'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n' > any.po
# shellcheck disable=SC2016
exec unshare -rm sh -c '
  qrxnl=$1 resgen=$2 resources=$3 library=$4
  mount --bind /dev/null "$library" || exit 77
  status=0
  out=$("$qrxnl" message 12 X) || { echo "message failed: $out"; status=1; }
  echo "$out" | grep -q "^QRX0012E: " || { echo "message printed: $out"; status=1; }
  lacks="PO files are read and written by the gettext PO library libgettextpo"
  for command in "po messages builtin:QRX.MSG -o out.pot" "draw 100 --po any.po -o out.svg" "po check any.po"; do
    err=$("$qrxnl" $command 2>&1 >/dev/null); rc=$?
    echo "qrxnl $command: $rc: $err"
    [ $rc -eq 3 ] || { echo "  expected status 3"; status=1; }
    echo "$err" | grep -q "^qrxnl: $lacks.*cannot be used: " || { echo "  expected the library named"; status=1; }
    echo "$err" | grep -q "terminate" && { echo "  ended by an uncaught exception"; status=1; }
  done
  err=$("$resgen" "$resources" out.cpp any.po 2>&1); rc=$?
  echo "qrxresgen: $rc: $err"
  [ $rc -eq 1 ] && echo "$err" | grep -q "^qrxresgen: $lacks" || { echo "  expected status 1, the library named"; status=1; }
  exit $status
' sh "$qrxnl" "$resgen" "$resources" "$library"
