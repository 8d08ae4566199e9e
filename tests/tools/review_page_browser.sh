#!/bin/sh
# The review page as a reader sees it: rendered by a real headless browser
# (Debian's chromium), its DOM dumped and a screenshot taken. Skipped (77)
# when no chromium is installed.
# Usage: review_page_browser.sh QRXNL PO WORKDIR
set -eu
qrxnl=$1
po=$2
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "skipped: no chromium on PATH (apt-get install chromium runs this test)"
  exit 77
fi
mkdir -p "$3" && cd "$3"
rm -rf review && mkdir review && cd review
"$qrxnl" po review "$po" -o review.html

profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
set -- --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$profile"
# The sandbox cannot start as root; anyone else keeps it.
[ "$(id -u)" -eq 0 ] && set -- "$@" --no-sandbox

timeout 90 "$browser" "$@" --dump-dom "file://$PWD/review.html" > dom.html 2> browser.err || {
  cat browser.err; exit 1; }
timeout 90 "$browser" "$@" --window-size=1280,1600 --screenshot="$PWD/shot.png" "file://$PWD/review.html" \
  > /dev/null 2> browser.err || { cat browser.err; exit 1; }

python3 - <<'PY'
import re, struct, sys
dom = open("dom.html", encoding="utf-8").read()
def need(cond, what):
    if not cond:
        print("review page: " + what); sys.exit(1)
# The browser parsed every drawing as SVG, two a dialog, twelve dialogs.
need(len(re.findall(r"<svg[ >]", dom)) == 24, "24 inline drawings expected, got %d" % len(re.findall(r"<svg[ >]", dom)))
# The overflow is outlined in the translation's drawing of dialog 8960.
article = re.search(r'<article class="dialog" id="dialog-8960".*?</article>', dom, re.S)
need(article, "no article for dialog 8960")
need(article.group(0).count('data-part="unfit"') == 1, "dialog 8960 should outline one text that does not fit")
need("モデル番号の表示です" in article.group(0), "the Japanese text is not drawn")
# Every link inside the page leads to an element of it.
ids = set(re.findall(r'\bid="([^"]+)"', dom))
for target in re.findall(r'href="#([^"]+)"', dom):
    need(target in ids, "a link to #%s, which is not on the page" % target)
row = re.search(r'<tr id="ctx-dialog-8960-control-400"[^>]*>', dom)
need(row and "has-findings" in row.group(0), "the overflowing entry's row is not marked")
need(re.search(r'<tr id="ctx-string-96" class="state-translated"', dom), "string 96 is not shown translated")
# The screenshot is a PNG of the window's size, not an empty file.
png = open("shot.png", "rb").read()
need(png[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is no PNG")
width, height = struct.unpack(">II", png[16:24])
need((width, height) == (1280, 1600), "the screenshot is %dx%d" % (width, height))
need(len(png) > 20000, "the screenshot is nearly empty (%d bytes)" % len(png))
print("review page rendered: %d drawings, %d links, screenshot %d bytes" % (
    len(re.findall(r"<svg[ >]", dom)), len(re.findall(r'href="#', dom)), len(png)))
PY
