"""Markdown as plain text of at most 80 columns, for the Windows zip:

    python3 plain_text.py INPUT.md OUTPUT.txt

Headings are underlined, code blocks indented, table rows become indented
paragraphs, backticks and link targets go, comments are left out. Lines end
with LF here; windows_text.cmake gives them CR LF.
"""

import re
import sys
import textwrap

WIDTH = 78


def inline(text):
    text = re.sub(r"\[([^\]]+)\]\(([^)]+)\)", r"\1", text)
    return text.replace("`", "")


def wrapped(text, first, rest):
    return textwrap.wrap(inline(text), WIDTH, initial_indent=first, subsequent_indent=rest,
                         break_long_words=False, break_on_hyphens=False) or [first.rstrip()]


def cells(row):
    return [c.strip() for c in row.strip().strip("|").split(" | ")]


def convert(lines):
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("<!--"):
            i += 1
            continue
        if line.startswith("```"):
            i += 1
            while not lines[i].startswith("```"):
                # A long example line goes on below itself.
                code = ("    " + lines[i]).rstrip()
                while len(code) > 80:
                    out.append(code[:80])
                    code = "        " + code[80:]
                out.append(code)
                i += 1
            i += 1
            continue
        heading = re.match(r"(#+) (.*)", line)
        if heading:
            title = inline(heading.group(2))
            out += [title, ("=" if len(heading.group(1)) == 1 else "-") * len(title)]
            i += 1
            continue
        if line.startswith("|"):
            header = cells(line)
            i += 2  # the header and its rule
            while i < len(lines) and lines[i].startswith("|"):
                row = cells(lines[i])
                out += wrapped(row[0], "* ", "  ")
                for name, cell in zip(header[1:], row[1:]):
                    out += wrapped(name + ": " + cell, "  ", "    ")
                out.append("")
                i += 1
            if out and out[-1] == "":
                out.pop()
            continue
        item = re.match(r"(\s*)([-*] |\d+\. )?(.*)", line)
        indent = item.group(1) + (item.group(2) or "")
        if len(inline(line)) <= 80:
            out.append(inline(line).rstrip())
        else:
            out += wrapped(item.group(3), indent, " " * len(indent))
        i += 1
    return out


def main():
    lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
    text = "\n".join(convert(lines)).rstrip("\n") + "\n"
    open(sys.argv[2], "w", encoding="utf-8", newline="\n").write(text)


if __name__ == "__main__":
    main()
