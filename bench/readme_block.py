#!/usr/bin/env python3
"""Replaces the generated part of a README: readme_block.py NAME BLOCK_FILE README.

The part lies between the lines "<!-- NAME:begin -->" and "<!-- NAME:end -->"; the markers stay.
"""
import sys

name, block_file, readme = sys.argv[1:4]
block = open(block_file, encoding="utf-8").read()
text = open(readme, encoding="utf-8").read()
begin, end = f"<!-- {name}:begin -->\n", f"<!-- {name}:end -->"
if begin not in text or end not in text:
    sys.exit(f"{readme}: no {name} markers")
a, b = text.index(begin) + len(begin), text.index(end)
open(readme, "w", encoding="utf-8").write(text[:a] + block + text[b:])
