# Bash completion for qrxnl: its commands, po's commands, each command's
# options and the values of an option that takes one of a set. Read from
# the tool's own --help at the moment of completing, so that it knows what
# the installed tool knows.
# shellcheck shell=bash

# The --help of the tool ($1) for the command words that follow.
_qrxnl_help() {
    "$@" --help 2>/dev/null
}

# The words listed under a heading ("Options:", "Subcommands:") of a help:
# each entry's first column, one per line.
_qrxnl_listed() {
    local heading=$1
    awk -v heading="$heading" '
        /^[A-Za-z].*:$/ { inside = ($0 == heading); next }
        /^$/ { if (inside) exit }
        inside && /^  [^ ]/ { print $1 }
    '
}

_qrxnl() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local tool=${COMP_WORDS[0]}
    COMPREPLY=()

    # The command words so far: the first word that is no option, and for
    # a group (po) the one after it. Top-level and group options take no
    # value, so no option's value is mistaken for a command.
    local -a command=()
    local i word help
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        [[ $word == -* ]] && continue
        if ((${#command[@]} == 0)); then
            command+=("$word")
        elif ((${#command[@]} == 1)) && _qrxnl_help "$tool" "${command[0]}" | grep -q '^Subcommands:$'; then
            command+=("$word")
        else
            break
        fi
    done
    help=$(_qrxnl_help "$tool" "${command[@]}") || return 0

    # The value of an option that takes one of a set: --format TEXT:{tsv,json}.
    if [[ $prev == -* ]]; then
        local line choices
        line=$(printf '%s\n' "$help" | grep -E "^  ([^ ]*,)?${prev}( |,|$)" | head -n 1)
        if [[ $line =~ \{([^}]*)\} ]]; then
            choices=${BASH_REMATCH[1]}
            mapfile -t COMPREPLY < <(compgen -W "${choices//,/ }" -- "$cur")
            return 0
        fi
    fi

    if [[ $cur == -* ]]; then
        local options
        options=$(printf '%s\n' "$help" | _qrxnl_listed "Options:" | tr ',' '\n')
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return 0
    fi
    # At the tool or at a group, a command comes next.
    if printf '%s\n' "$help" | grep -q '^Subcommands:$'; then
        local commands
        commands=$(printf '%s\n' "$help" | _qrxnl_listed "Subcommands:")
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        return 0
    fi
    # Anything else is a file, a number or a text: file names will do.
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _qrxnl qrxnl
