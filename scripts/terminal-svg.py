#!/usr/bin/env python3
"""Draws a terminal transcript (stdin) as an SVG picture (stdout): the
README's pictures of bootsim's text output. Usage: terminal-svg.py TITLE"""
import sys
from xml.sax.saxutils import escape

title = sys.argv[1] if len(sys.argv) > 1 else ""
lines = sys.stdin.read().rstrip("\n").split("\n")
char_w, line_h, pad = 7.2, 16, 14
width = int(max(len(l) for l in lines + [title]) * char_w + 2 * pad)
height = int(len(lines) * line_h + 2 * pad + 26)
out = [f"<svg xmlns='http://www.w3.org/2000/svg' width='{width}' height='{height}' viewBox='0 0 {width} {height}'>",
       f"<rect width='100%' height='100%' rx='6' fill='#1e1e1e'/>",
       f"<text x='{pad}' y='20' font-family='sans-serif' font-size='12' fill='#9a9a9a'>{escape(title)}</text>"]
for i, line in enumerate(lines):
    colour = "#8ae234" if line.startswith("$ ") else "#d4d4d4"
    y = 26 + pad + (i + 1) * line_h - 4
    out.append(f"<text x='{pad}' y='{y}' font-family='monospace' font-size='12' fill='{colour}' "
               f"xml:space='preserve'>{escape(line)}</text>")
out.append("</svg>")
print("\n".join(out))
