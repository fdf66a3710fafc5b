#!/usr/bin/env python3
"""Writes a copy of a TrueType font under another family name.

usage: rename_font_family.py IN.ttf OUT.ttf "Family Name"

Rewrites the naming table's family, full, unique, PostScript and typographic
family names (every platform's records), so that GDI enumerates the copy as a
family the system does not have.  Needs fontTools (Debian: python3-fonttools).
"""
import sys

from fontTools.ttLib import TTFont


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, target, family = sys.argv[1:]
    font = TTFont(source)
    names = font["name"]
    subfamily = names.getDebugName(2) or "Regular"
    postscript = family.replace(" ", "") + "-" + subfamily.replace(" ", "")
    replacements = {
        1: family,                        # family
        3: f"{postscript};renamed",       # unique identifier
        4: f"{family} {subfamily}",       # full name
        6: postscript,                    # PostScript name
        16: family,                       # typographic family
    }
    for record in names.names:
        if record.nameID in replacements:
            record.string = replacements[record.nameID]
    font.save(target)
    check = TTFont(target)["name"]
    if check.getDebugName(1) != family:
        sys.exit(f"rename_font_family: {target} still names {check.getDebugName(1)!r}")


if __name__ == "__main__":
    main()
