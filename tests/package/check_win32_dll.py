#!/usr/bin/env python3
"""Checks the 32-bit VadrelTesting.dll by reading it, without running it.

  check_win32_dll.py calling DLL HEADER
      Every export declared VADREL_CALL (stdcall) in HEADER returns with
      "ret N", N the bytes of its arguments (4 each, 8 for a 64-bit one
      passed by value), on every way out of its code that the DLL's own
      instructions lead to; VadrelDone (VADREL_DONE_CALL) reads its argument
      from EAX before anything overwrites it, and returns with a plain "ret".

  check_win32_dll.py imports DLL LIST README
      Every function the DLL imports is in LIST with the Windows version
      that first has it, none later than the minimum LIST names, and README
      states that minimum.

The code is read from i686-w64-mingw32-objdump's disassembly (AT&T syntax).
From an export's address the check follows every jump, conditional or not
(a tail call or a thunk included), and the instruction after every call; a
path ends at a return, or where it runs into the next function by the DLL's
symbols (after a call that never returns; the packaged DLL keeps them). Exit
status 0 when everything holds, 1 with the reasons otherwise, 2 for bad use.
"""

import re
import subprocess
import sys

import pefile

OBJDUMP = "i686-w64-mingw32-objdump"


def fail(message):
    print(message)
    return 1


# ---------------------------------------------------------------- header


def declared_exports(header_text):
    """{name: ("stdcall", argument bytes) or ("eax", 0)} from the header."""
    text = re.sub(r"/\*.*?\*/|//[^\n]*", " ", header_text, flags=re.S)
    exports = {}
    for match in re.finditer(r"\b(VADREL_CALL|VADREL_DONE_CALL)\s+(Vadrel\w+)\s*\(([^)]*)\)\s*;", text):
        convention, name, parameters = match.groups()
        if convention == "VADREL_DONE_CALL":
            exports[name] = ("eax", 0)
            continue
        size = 0
        for parameter in parameters.split(","):
            parameter = parameter.strip()
            if not parameter or parameter == "void":
                continue
            wide = "*" not in parameter and re.match(r"(const\s+)?(u?int64_t|double|long long)\b", parameter)
            size += 8 if wide else 4
        exports[name] = ("stdcall", size)
    return exports


# ------------------------------------------------------------ disassembly

LINE = re.compile(r"^\s*([0-9a-f]+):\t(\S+)\s*(.*?)\s*$")
LABEL = re.compile(r"^([0-9a-f]+) <(.+)>:$")
TARGET = re.compile(r"^(?:0x)?([0-9a-f]+)(?: <.*>)?$")


class Code:
    """Every instruction of the DLL's code sections, by address."""

    def __init__(self, path):
        listing = subprocess.run([OBJDUMP, "-d", "--no-show-raw-insn", "-M", "att", path],
                                 check=True, capture_output=True, text=True).stdout
        self.instructions = {}  # address: (mnemonic, operands, next address)
        self.labels = set()
        previous = None
        for line in listing.splitlines():
            label = LABEL.match(line)
            if label:
                self.labels.add(int(label.group(1), 16))
                continue
            match = LINE.match(line)
            if not match:
                continue
            address = int(match.group(1), 16)
            mnemonic, operands = match.group(2), match.group(3)
            operands = operands.split("#")[0].strip()
            self.instructions[address] = [mnemonic, operands, None]
            if previous is not None:
                self.instructions[previous][2] = address
            previous = address

    def walk(self, entry):
        """The returns reachable from `entry` as (address, popped bytes or
        None for a plain ret), and what could not be followed."""
        returns, problems, seen, pending = [], [], set(), [entry]
        while pending:
            address = pending.pop()
            fell_through = False
            while address is not None and address not in seen:
                if fell_through and address in self.labels:
                    break  # the next function: the call before never returns
                seen.add(address)
                if address not in self.instructions:
                    problems.append(f"no instruction at {address:#x}")
                    break
                mnemonic, operands, following = self.instructions[address]
                if mnemonic.startswith("ret"):
                    returns.append((address, int(operands.lstrip("$"), 0) if operands else None))
                    break
                if mnemonic in ("ud2", "int3", "hlt"):
                    break
                if mnemonic.startswith("j") or mnemonic.startswith("loop"):
                    target = TARGET.match(operands)
                    if not target:
                        problems.append(f"{address:#x}: {mnemonic} {operands} cannot be followed")
                        break
                    pending.append(int(target.group(1), 16))
                    if mnemonic.startswith("jmp"):
                        break
                address, fell_through = following, True
        return returns, problems

    def first_use_of_eax(self, entry):
        """Whether the code from `entry` reads EAX before it writes it (or
        calls anything), along the jumps it takes."""
        address, seen = entry, set()
        while address is not None and address not in seen and address in self.instructions:
            seen.add(address)
            mnemonic, operands, following = self.instructions[address]
            parts = split_operands(operands)
            touches = [part for part in parts if re.search(r"%(e?ax|al|ah)\b", part)]
            if mnemonic.startswith("call") or mnemonic.startswith("ret"):
                return False, f"{address:#x}: {mnemonic} before EAX is read"
            if touches:
                destination = parts[-1] if len(parts) > 1 else None
                zeroing = mnemonic.startswith("xor") and len(parts) == 2 and parts[0] == parts[1]
                writes_only = mnemonic.split(".")[0].rstrip("lwb") in ("mov", "movz", "movs", "lea", "pop") or \
                    mnemonic.startswith(("movz", "movs", "lea", "pop", "set"))
                read = any(part != destination or "(" in part for part in touches) or \
                    (destination in touches and not writes_only and not zeroing)
                if zeroing or (not read and writes_only):
                    return False, f"{address:#x}: {mnemonic} {operands} overwrites EAX before reading it"
                return True, f"{address:#x}: {mnemonic} {operands}"
            if mnemonic.startswith("jmp"):
                target = TARGET.match(operands)
                address = int(target.group(1), 16) if target else None
                continue
            address = following
        return False, "EAX is never read"


def split_operands(operands):
    parts, depth, current = [], 0, ""
    for char in operands:
        if char == "," and depth == 0:
            parts.append(current.strip())
            current = ""
            continue
        depth += char == "("
        depth -= char == ")"
        current += char
    if current.strip():
        parts.append(current.strip())
    return parts


def export_addresses(pe):
    base = pe.OPTIONAL_HEADER.ImageBase
    return {symbol.name.decode(): base + symbol.address for symbol in pe.DIRECTORY_ENTRY_EXPORT.symbols if symbol.name}


def check_calling(dll, header):
    with open(header, encoding="utf-8") as f:
        declared = declared_exports(f.read())
    if len(declared) != 12:
        return fail(f"{header}: {len(declared)} exports declared, not twelve")
    pe = pefile.PE(dll, fast_load=False)
    if pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"]:
        return fail(f"{dll}: not a 32-bit x86 DLL")
    addresses = export_addresses(pe)
    code = Code(dll)
    status = 0
    for name, (convention, size) in sorted(declared.items()):
        if name not in addresses:
            status = fail(f"{name}: not exported")
            continue
        returns, problems = code.walk(addresses[name])
        # A cdecl-like plain ret pops nothing; so does a stdcall without arguments.
        wanted = size if convention == "stdcall" else 0
        expected = f"ret ${wanted:#x}" if wanted else "ret"
        notes = [] if returns else ["no return found"]
        notes += problems
        notes += [f"{address:#x} returns with {'ret' if popped is None else f'ret ${popped:#x}'}, not {expected}"
                  for address, popped in returns if (popped or 0) != wanted]
        if convention == "eax":
            reads, where = code.first_use_of_eax(addresses[name])
            if not reads:
                notes.append(f"does not take its argument in EAX ({where})")
        if notes:
            status = 1
            print(f"{name} ({convention}, {size} bytes): " + "; ".join(notes))
        else:
            print(f"{name}: {len(returns)} returns, each {expected}")
    return status


# ---------------------------------------------------------------- imports


def read_list(path):
    """(minimum version, its name, {"dll!function": version})."""
    minimum, name, allowed = None, None, {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#")[0].strip()
            if not line:
                continue
            fields = line.split()
            if fields[0] == "minimum" and len(fields) >= 3:
                minimum, name = version_of(fields[1]), " ".join(fields[2:])
            elif len(fields) == 2 and "!" in fields[0]:
                allowed[fields[0].lower()] = version_of(fields[1])
            else:
                raise SystemExit(f"{path}:{number}: not 'DLL!function VERSION' nor 'minimum VERSION NAME'")
    if minimum is None:
        raise SystemExit(f"{path}: no 'minimum VERSION NAME' line")
    return minimum, name, allowed


def version_of(text):
    return tuple(int(part) for part in text.split("."))


def check_imports(dll, list_path, readme):
    minimum, name, allowed = read_list(list_path)
    pe = pefile.PE(dll)
    status = 0
    count = 0
    for entry in pe.DIRECTORY_ENTRY_IMPORT:
        library = entry.dll.decode()
        for function in entry.imports:
            count += 1
            what = function.name.decode() if function.name else f"#{function.ordinal}"
            key = f"{library}!{what}".lower()
            if key not in allowed:
                status = fail(f"{library}!{what}: not in {list_path}")
            elif allowed[key] > minimum:
                wanted = ".".join(map(str, allowed[key]))
                status = fail(f"{library}!{what}: needs Windows {wanted}, later than {name}")
    with open(readme, encoding="utf-8") as f:
        if f"Windows {name} or later" not in re.sub(r"\s+", " ", f.read()):
            status = fail(f"{readme} does not say the DLL needs Windows {name} or later")
    if status == 0:
        print(f"{count} imports, each in {list_path}, none later than Windows {name}")
    return status


def main(arguments):
    if len(arguments) == 3 and arguments[0] == "calling":
        return check_calling(arguments[1], arguments[2])
    if len(arguments) == 4 and arguments[0] == "imports":
        return check_imports(arguments[1], arguments[2], arguments[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
