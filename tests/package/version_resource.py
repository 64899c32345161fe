#!/usr/bin/python3
"""Prints the version resource of a Windows binary, one KEY=VALUE a line:
the fixed file and product versions and every string of the string table."""
import sys

import pefile


def main(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        print("no version resource", file=sys.stderr)
        return 1
    fixed = pe.VS_FIXEDFILEINFO[0]

    def dotted(high, low):
        return "%d.%d.%d.%d" % (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)

    print("FixedFileVersion=" + dotted(fixed.FileVersionMS, fixed.FileVersionLS))
    print("FixedProductVersion=" + dotted(fixed.ProductVersionMS, fixed.ProductVersionLS))
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    print("%s=%s" % (key.decode("utf-8"), value.decode("utf-8")))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
