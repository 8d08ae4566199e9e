#!/usr/bin/env python3
"""Writes qrxnl.1 from the page's hand-written frame and the tool's own --help.

    manual_page.py QRXNL FRAME OUTPUT

FRAME is roff with one line "@COMMANDS@", replaced by a subsection per
command (po's four included): its purpose, its synopsis, its arguments and
options as lists, and the notes and exit statuses of its help's foot. The
commands come from the help itself, so a command or an option added to the
tool reaches the page with the next build.
"""
import re
import subprocess
import sys

# CLI11 puts a description this far in, below its term when the term is longer.
DESCRIPTION_COLUMN = 30


def help_of(qrxnl, words):
    done = subprocess.run([qrxnl, *words, "--help"], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        sys.exit(f"manual_page.py: qrxnl {' '.join(words)} --help failed ({done.returncode}): {done.stderr}")
    return done.stdout


def roff_text(text):
    """Text to stand as it is in a filled line: backslashes escaped, each
    hyphen a minus (an option in a sentence can be copied), and a leading
    '.' or "'" kept from reading as a request."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def roff_term(term):
    """An option's term: its names bold, what it takes italic."""
    names, _, rest = term.partition(" ")
    bold = [r"\fB" + roff_text(n) + r"\fR" for n in names.split(",")]
    takes = r" \fI" + roff_text(rest) + r"\fR" if rest else ""
    return ", ".join(bold) + takes


def roff_argument(term):
    """An argument's term: its name italic, what it takes as it is."""
    name, _, rest = term.partition(" ")
    return r"\fI" + roff_text(name) + r"\fR" + (" " + roff_text(rest) if rest else "")


class Help:
    """A command's --help, in its parts."""

    def __init__(self, text):
        self.purpose, self.usage = [], ""
        self.lists = {}  # "Positionals", "Options", "Subcommands": [(term, description)]
        self.foot = []
        section = None
        for line in text.split("\n"):
            heading = re.fullmatch(r"(Positionals|Options|Subcommands):", line)
            if heading:
                section = heading.group(1)
                self.lists[section] = []
            elif line.startswith("Usage: "):
                self.usage, section = line[len("Usage: "):], "usage"
            elif section is None:
                if line:
                    self.purpose.append(line)
            elif section in self.lists and line.startswith("  "):
                entries = self.lists[section]
                if line[:DESCRIPTION_COLUMN].strip() == "" and entries:
                    entries[-1] = (entries[-1][0], line.strip())  # the description below a long term
                else:
                    term, _, description = line.strip().partition("  ")
                    entries.append((term.strip(), description.strip()))
            elif line or self.foot:
                section = "foot"
                self.foot.append(line)
        while self.foot and not self.foot[-1]:
            self.foot.pop()

    def commands(self):
        return [term for term, _ in self.lists.get("Subcommands", [])]


def foot_roff(lines):
    """The foot of a help: its prose filled, a paragraph for each line that
    opens one (after a blank, or "Exit status:"), and an indented line (a
    row of a little table) as an indented line of its own."""
    out, prose, rows = [], [], []

    def flush_prose():
        if prose:
            out.append(".PP\n" + "\n".join(roff_text(p.strip()) for p in prose))
            prose.clear()

    def flush_rows():
        if rows:
            out.append(".RS 2\n.PD 0\n" + "".join(f".IP \"\" 2\n{roff_text(r.strip())}\n" for r in rows) + ".PD\n.RE")
            rows.clear()

    for line in lines:
        if line.startswith("  "):
            flush_prose()
            rows.append(line)
            continue
        flush_rows()
        if not line.strip() or line.startswith("Exit status:") or (prose and prose[-1].rstrip().endswith(":")):
            flush_prose()
        if line.strip():
            prose.append(line)
    flush_prose()
    flush_rows()
    return "\n".join(out)


def command_roff(words, help_):
    name = " ".join(words)
    parts = [f".SS {name}", roff_text(" ".join(help_.purpose))]
    program, _, rest = help_.usage.partition(name)
    parts.append(f".PP\n.B qrxnl {name}\n{roff_text(rest.strip())}" if rest.strip() else f".PP\n.B qrxnl {name}")
    for section, title in (("Positionals", "Arguments:"), ("Options", "Options:")):
        entries = [e for e in help_.lists.get(section, []) if e[0] != "-h,--help"]
        if not entries:
            continue
        parts.append(f".PP\n{title}")
        for term, description in entries:
            shown = roff_term(term) if section == "Options" else roff_argument(term)
            parts.append(f".TP\n{shown}\n{roff_text(description)}")
    if help_.foot:
        parts.append(foot_roff(help_.foot))
    return "\n".join(parts)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: manual_page.py QRXNL FRAME OUTPUT")
    qrxnl, frame_path, output = sys.argv[1:]
    top = Help(help_of(qrxnl, []))
    if not top.commands():
        sys.exit("manual_page.py: qrxnl --help lists no commands")
    sections = []
    for command in top.commands():
        help_ = Help(help_of(qrxnl, [command]))
        if help_.commands():  # a group: its own commands instead of itself
            sections += [command_roff([command, sub], Help(help_of(qrxnl, [command, sub]))) for sub in help_.commands()]
        else:
            sections.append(command_roff([command], help_))
    with open(frame_path, encoding="utf-8") as f:
        frame = f.read()
    if frame.count("@COMMANDS@\n") != 1:
        sys.exit(f"manual_page.py: {frame_path} has no line @COMMANDS@")
    with open(output, "w", encoding="utf-8") as f:
        f.write(frame.replace("@COMMANDS@\n", "\n".join(sections) + "\n"))


if __name__ == "__main__":
    main()
