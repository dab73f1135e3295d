#!/usr/bin/env python3
"""Draws the application's pictures as simple SVG shapes and writes resources/pictures.qrc.

Each icon subject is drawn once on a 24 x 24 grid in the colour C and written twice: "lt" in a
light colour (shown in the dark appearance) and "dk" in a dark colour (shown in the light one).
Run it again after changing a drawing; the output is committed.
"""
import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "pictures")
LIGHT, DARK = "#F2F2F2", "#3A3A3A"

S = 'fill="none" stroke="C" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"'
F = 'fill="C"'

GLYPHS = {
    "chartnetwork": f'<g {S}><circle cx="5" cy="18" r="2.5"/><circle cx="12" cy="6" r="2.5"/><circle cx="19" cy="18" r="2.5"/>'
                    f'<path d="M6.3 15.8 10.7 8.2M13.3 8.2 17.7 15.8M7.5 18h9"/></g>',
    "directions": f'<g {S}><path d="M12 22V2"/><path d="M5 5h12l3 3-3 3H5z"/><path d="M19 13H8l-3 3 3 3h11z"/></g>',
    "download": f'<g {S}><path d="M12 3v13M6 11l6 6 6-6M4 21h16"/></g>',
    "upload": f'<g {S}><path d="M12 17V4M6 9l6-6 6 6M4 21h16"/></g>',
    "inbound": f'<g {S}><path d="M14 4h5a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1h-5"/><path d="M3 12h11M10 8l4 4-4 4"/></g>',
    "outbound": f'<g {S}><path d="M10 4H5a1 1 0 0 0-1 1v14a1 1 0 0 0 1 1h5"/><path d="M10 12h11M17 8l4 4-4 4"/></g>',
    "hdd": f'<g {S}><rect x="3" y="6" width="18" height="12" rx="2"/><path d="M3 13h18"/></g><circle cx="17" cy="15.5" r="1" {F}/>',
    "info": f'<g {S}><circle cx="12" cy="12" r="10"/><path d="M12 11v6"/></g><circle cx="12" cy="7.5" r="1.3" {F}/>',
    "memory": f'<g {S}><rect x="2" y="7" width="20" height="9" rx="1"/><path d="M6 16v3M10 16v3M14 16v3M18 16v3M6 10v3M10 10v3M14 10v3M18 10v3"/></g>',
    "microchip": f'<g {S}><rect x="6" y="6" width="12" height="12" rx="1"/><path d="M9 2v4M15 2v4M9 18v4M15 18v4M2 9h4M2 15h4M18 9h4M18 15h4"/></g>',
    "plus": f'<g {S}><path d="M12 4v16M4 12h16"/></g>',
    "search": f'<g {S}><circle cx="10" cy="10" r="6.5"/><path d="M15 15l6 6"/></g>',
    "devices": f'<g {S}><rect x="2" y="4" width="14" height="10" rx="1"/><path d="M6 18h6M9 14v4"/><rect x="17" y="8" width="5" height="12" rx="1"/></g>',
    "folders": f'<g {S}><path d="M6 7V5h5l2 2h8v10H6z"/><path d="M3 10v10h15"/></g>',
    "folder": f'<g {S}><path d="M3 6V5h6l2 2h10v12H3z"/></g>',
    "envelope": f'<g {S}><rect x="3" y="5" width="18" height="14" rx="1"/><path d="M3 6l9 7 9-7"/></g>',
    "pause": f'<rect x="6" y="4" width="4" height="16" rx="1" {F}/><rect x="14" y="4" width="4" height="16" rx="1" {F}/>',
    "restart": f'<g {S}><path d="M20 12a8 8 0 1 1-2.3-5.7"/><path d="M20 3v5h-5"/></g>',
    "times": f'<g {S}><path d="M6 6l12 12M18 6 6 18"/></g>',
    "cog": f'<g {S}><circle cx="12" cy="12" r="3"/></g><circle cx="12" cy="12" r="7.5" fill="none" stroke="C" '
           f'stroke-width="4" stroke-dasharray="2.95 2.95"/><circle cx="12" cy="12" r="5.5" fill="none" stroke="C" stroke-width="1.5"/>',
    "devicefolder": f'<g {S}><rect x="2" y="3" width="14" height="10" rx="1"/><path d="M6 17h6M9 13v4"/><path d="M13 21v-6h3l1.5 1.5H22V21z"/></g>',
    "tools": f'<g {S}><path d="M4 20l9-9"/><circle cx="16" cy="8" r="4"/><path d="M14 21l7-7M17 21l4-4"/></g>',
    "exchange": f'<g {S}><path d="M4 8h15M15 4l4 4-4 4M20 16H5M9 12l-4 4 4 4"/></g>',
    "exclamationtriangle": f'<g {S}><path d="M12 3 2 20h20z"/><path d="M12 9v5"/></g><circle cx="12" cy="17" r="1.2" {F}/>',
}

# Message-box symbols: a coloured shape with a glyph in the appearance's colour.
SYMBOLS = {
    "info": ('<circle cx="12" cy="12" r="11" fill="#2F7FD8"/>', '<path d="M12 10.5v7" stroke="G" stroke-width="2.4" '
             'stroke-linecap="round"/><circle cx="12" cy="6.8" r="1.5" fill="G"/>'),
    "question": ('<circle cx="12" cy="12" r="11" fill="#2F7FD8"/>', '<path d="M8.8 9a3.2 3.2 0 1 1 4.6 2.9c-.9.5-1.4 1.1-1.4 2.1v.8" '
                 'fill="none" stroke="G" stroke-width="2.4" stroke-linecap="round"/><circle cx="12" cy="18" r="1.5" fill="G"/>'),
    "warn": ('<path d="M12 1.5 23 21.5H1z" fill="#E8A317" stroke="#E8A317" stroke-linejoin="round" stroke-width="1.5"/>',
             '<path d="M12 8.5v6.5" stroke="G" stroke-width="2.4" stroke-linecap="round"/><circle cx="12" cy="18.2" r="1.5" fill="G"/>'),
    "stop": ('<path d="M7.4 1h9.2L23 7.4v9.2L16.6 23H7.4L1 16.6V7.4z" fill="#D0312D"/>',
             '<path d="M6.5 12h11" stroke="G" stroke-width="3" stroke-linecap="round"/>'),
}

DOTS = {"blue": "#2F7FD8", "gray": "#9A9A9A", "green": "#2EAD4B", "orange": "#F08C1A", "red": "#D0312D", "yellow": "#F2C81A"}

ICONS = [  # (subject, size, variants)
    ("chartnetwork", 20, "both"), ("directions", 20, "both"), ("download", 20, "both"), ("upload", 20, "both"),
    ("inbound", 20, "lt"), ("outbound", 20, "lt"), ("hdd", 20, "both"), ("info", 20, "both"), ("memory", 20, "both"),
    ("microchip", 20, "both"), ("plus", 20, "both"), ("search", 20, "both"), ("devices", 20, "both"),
    ("folders", 20, "both"), ("folder", 20, "lt"), ("envelope", 20, "lt"), ("pause", 20, "lt"), ("restart", 20, "lt"),
    ("times", None, "both"), ("cog", 32, "both"), ("devicefolder", 32, "both"), ("chartnetwork", 32, "both"),
    ("tools", 32, "both"), ("devices", 32, "both"), ("folders", 32, "both"), ("exchange", 32, "lt"),
    ("exclamationtriangle", 32, "both"),
]


def svg(width, height, body, view="0 0 24 24"):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" viewBox="{view}">'
            f'{body}</svg>\n')


def folder_icon(engrave):
    return svg(1024, 1024,
               '<path d="M2 6.5V5a1 1 0 0 1 1-1h6l2 2h10a1 1 0 0 1 1 1v12a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1z" fill="#5FA8E8"/>'
               '<path d="M2 8h20v11a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1z" fill="#7DBBF0"/>'
               f'<g fill="none" stroke="{engrave}" stroke-width="1.3" stroke-linecap="round">'
               '<path d="M8.5 13.5a3.5 3.5 0 0 1 6-2.5M15.5 14.5a3.5 3.5 0 0 1-6 2.5"/>'
               '<path d="M14.7 9.3v1.9h-1.9M9.3 18.7v-1.9h1.9"/></g>')


def logo(text_colour, mark_colour):
    return svg(234, 74,
               f'<circle cx="37" cy="37" r="24" fill="none" stroke="{mark_colour}" stroke-width="6"/>'
               f'<path d="M37 21 45 37 37 53 29 37z" fill="{mark_colour}"/>'
               f'<text x="72" y="47" font-family="DejaVu Sans, sans-serif" font-size="28" font-weight="bold" '
               f'fill="{text_colour}">GlintWerk</text>', view="0 0 234 74")


def app_icon(size, top, bottom):
    return svg(size, size,
               f'<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="{top}"/>'
               f'<stop offset="1" stop-color="{bottom}"/></linearGradient></defs>'
               '<rect x="1" y="1" width="22" height="22" rx="5" fill="url(#g)"/>'
               '<g fill="none" stroke="#FFFFFF" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">'
               '<path d="M7 10a5.5 5.5 0 0 1 9.6-2.2M17 14a5.5 5.5 0 0 1-9.6 2.2"/>'
               '<path d="M17 4.5v3.6h-3.6M7 19.5v-3.6h3.6"/></g>')


def main():
    pictures = {}
    for subject, size, variants in ICONS:
        name = f"{subject}{size or ''}"
        px = size or 20
        for suffix, colour in (("lt", LIGHT), ("dk", DARK)):
            if variants == "lt" and suffix == "dk":
                continue
            pictures[name + suffix] = svg(px, px, GLYPHS[subject].replace('"C"', f'"{colour}"'))
    for subject, (shape, glyph) in SYMBOLS.items():
        pictures[f"{subject}64lt"] = svg(64, 64, shape + glyph.replace('"G"', '"#FFFFFF"'))
        pictures[f"{subject}64dk"] = svg(64, 64, shape + glyph.replace('"G"', '"#1E1E1E"'))
    for colour, rgb in DOTS.items():
        pictures[f"circle20{colour}"] = svg(20, 20, f'<circle cx="12" cy="12" r="7" fill="{rgb}"/>')
    pictures["appicon256"] = app_icon(256, "#4BA3F0", "#1F5FB0")
    pictures["appicongold128"] = app_icon(128, "#F5D26B", "#B8860B")
    pictures["tavrinfoldericonengraved1024"] = folder_icon("#2A6DB0")
    pictures["tavrinfoldericonengraved1024dk"] = folder_icon("#0E2C4A")
    pictures["mainwindowpartnerlt"] = logo("#2A2A2A", "#1F5FB0")
    pictures["mainwindowpartnerdk"] = logo("#F2F2F2", "#7DBBF0")
    pictures["aboutpartner"] = svg(600, 400,
                                     '<defs><linearGradient id="b" x1="0" y1="0" x2="1" y2="1">'
                                     '<stop offset="0" stop-color="#EAF3FC"/><stop offset="1" stop-color="#C9DFF5"/>'
                                     '</linearGradient></defs><rect width="600" height="400" fill="url(#b)"/>'
                                     '<circle cx="110" cy="110" r="60" fill="none" stroke="#1F5FB0" stroke-width="14"/>'
                                     '<path d="M110 70 128 110 110 150 92 110z" fill="#1F5FB0"/>', view="0 0 600 400")

    os.makedirs(OUT, exist_ok=True)
    for name, text in pictures.items():
        with open(os.path.join(OUT, name + ".svg"), "w") as f:
            f.write(text)
    with open(os.path.join(ROOT, "resources", "pictures.qrc"), "w") as f:
        f.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n<qresource prefix="/">\n')
        for name in sorted(pictures):
            f.write(f'  <file>pictures/{name}.svg</file>\n')
        f.write('</qresource>\n</RCC>\n')
    print(len(pictures), "pictures")


if __name__ == "__main__":
    main()
