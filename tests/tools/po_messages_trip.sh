#!/bin/sh
# The translator's whole trip with the gettext tools, as docs/translating.md shows
# it: export QRX.MSG as a template, start a French PO, translate message 12
# with sed, check it with msgfmt, compile it and show the message; then
# merge a newer template with msgmerge --previous and compile it again.
# Usage: po_messages_trip.sh QRXNL WORKDIR
set -eu
qrxnl=$1
mkdir -p "$2" && cd "$2"
rm -rf trip && mkdir trip && cd trip

"$qrxnl" po messages builtin:QRX.MSG --codepage 850 -o qrx.pot
msginit --no-translator --locale=fr --input=qrx.pot --output=fr.po
sed -i "/^msgctxt \"QRX0012E\"\$/,/^msgstr/ s/^msgstr \"\"\$/msgstr \"Le composant %1 n'est pas installé.\"/" fr.po
msgfmt --check --output-file=/dev/null fr.po
mkdir -p drive
"$qrxnl" compile --po fr.po -o drive/QRX.MSG --statistics
"$qrxnl" message 12 QRXPD --utf8 --file 'Z:\QRX.MSG' --drive Z=drive

# The sources change: one text reworded, one message added. msgmerge
# --previous keeps the old header, so the new template describes the file.
"$qrxnl" dump builtin:QRX.MSG | sed "s/^0012 E The problem determination component %1 is not installed.\$/0012 E The component %1 is not installed./" >new.txt
echo "0031 E The log %1 is locked." >>new.txt
"$qrxnl" compile new.txt -o new.msg
"$qrxnl" po messages new.msg --codepage 850 -o qrx.pot
msgmerge --quiet --previous --update --backup=off fr.po qrx.pot
grep -q '^#| msgid "The problem determination component %1 is not installed."$' fr.po
! "$qrxnl" compile --po fr.po --template qrx.pot -o drive/QRX.MSG 2>refused.txt
grep -q 'QRX0012E: the entry is fuzzy' refused.txt
sed -i '/^#, fuzzy, qt-format$/{N;/\n#| msgctxt "QRX0012E"$/s/fuzzy, //}' fr.po
"$qrxnl" compile --po fr.po --template qrx.pot -o drive/QRX.MSG
"$qrxnl" message 12 QRXPD --utf8 --file 'Z:\QRX.MSG' --drive Z=drive
