#!/usr/bin/env bash
# The bash completion as bash runs it, for the given tool: commands, po's
# commands, a command's options, the values of an option that takes one
# of a set, and file names for the rest.
#   bash_completion_test.sh COMPLETION-SCRIPT QRXNL WORK-DIRECTORY
set -uo pipefail
script=$1 tool=$2
cd "$3" || exit 1

# What _qrxnl offers for the words after the tool, the last one being
# completed, in a shell of its own as bash-completion would load it.
offered() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _qrxnl; echo "${COMPREPLY[*]}"' \
    _ "$script" "$tool" "$@"
}

failed=0
check() {
  local want=$1 got
  shift
  got=$(offered "$@")
  if [ "$got" != "$want" ]; then
    echo "qrxnl $*<TAB>: got \"$got\", want \"$want\""
    failed=1
  fi
}

check 'message menu' me
check 'messages catalogue check update pseudo review' po ''
check 'catalogue check' po c
check '--file' message --fi
check '--buffer' message 12 --bu
check 'tsv json' catalogue --format ''
check '850' po messages --codepage 8
check '--to-pc --to-ebcdic' translate --to-
check '--version' --ver
check '--output' po pseudo --o
rm -rf compl && mkdir compl && touch compl/QRX.MSG compl/other
check 'compl/QRX.MSG' dump compl/Q
check 'compl/QRX.MSG' message 12 --file compl/Q
check '' frobnicate --x
exit $failed
