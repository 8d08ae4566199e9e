#!/bin/sh
# The translator's whole trip with the gettext tools, as the README shows
# it: export QRX.MSG as a template, start a French PO, translate message 12
# with sed, check it with msgfmt, compile it and show the message.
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
