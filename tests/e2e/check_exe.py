#!/usr/bin/env python3
"""Checks the built Windows stub without running it: a GUI program (PE32 i386, or PE32+
x86-64 for the 64-bit build) that imports only system DLLs, whose resources hold exactly the
texts of ui/resources/texts.h, the four dialogs with their controls, icon 100 with its two
16-colour images, the application manifest (id 1) and the version resource.

Usage: check_exe.py [vsfx.exe] [texts.h] [i386|x86-64]   (the machine expected; i386 if not given)
The exe path is the first argument, else the environment variable VSFX_WIN32_EXE, else
build/win32/vsfx.exe. Exits 77 (skipped) when the exe has not been built.
"""
import os
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

SKIPPED = 77
SOURCE_DIR = Path(__file__).resolve().parents[2]

# DLLs that every Windows installation has. A run-time library here would mean the C or C++
# run-time crept in.
SYSTEM_DLLS = {'kernel32.dll', 'user32.dll', 'gdi32.dll', 'advapi32.dll', 'shell32.dll',
               'ole32.dll', 'comctl32.dll', 'comdlg32.dll', 'shlwapi.dll'}

# Loaded at run time from the system folder only: a static import would load them, and the
# DLLs they need, before the program has kept planted DLLs out of the search.
RUN_TIME_DLLS = {'shell32.dll', 'comctl32.dll'}

# Calls the program must never make: an archive has no say over the drive's label.
# The program is appended to every archive it unpacks: it stays within 56 KB.
SIZE_BUDGET = 56 * 1024
FORBIDDEN_FUNCTIONS = {'SetVolumeLabelA', 'SetVolumeLabelW'}

RELOCS_STRIPPED, DYNAMIC_BASE, NX_COMPAT = 0x1, 0x40, 0x100
RT_ICON, RT_STRING, RT_DIALOG, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 6, 5, 14, 16, 24
DS_SETFONT, DS_FIXEDSYS, DS_NOFAILCREATE, DS_CENTER = 0x40, 0x8, 0x10, 0x800
DIALOG_STYLE = 0x80000000 | 0x10000000 | 0x00C00000 | 0x00080000 | 0x80 | DS_SETFONT
WS_CHILD_VISIBLE = 0x40000000 | 0x10000000
UNUSED = 0xFFFF

# (dialog, extra dialog style, control ids in template order, with their window classes)
DIALOGS = [
    # The progress bar's class is registered at run time, so the dialog must come up without
    # it; the resource compiler writes the class name in capitals (the names know no case).
    ('STARTDLG', DS_CENTER | DS_FIXEDSYS | DS_NOFAILCREATE,
     [(UNUSED, 0x82), (101, 0x81), (102, 0x80), (103, 0x83), (104, 'MSCTLS_PROGRESS32'),
      (1, 0x80), (2, 0x80)]),
    ('GETPASSWORD1', 0, [(UNUSED, 0x82), (101, 0x81), (1, 0x80), (2, 0x80), (102, 0x82)]),
    ('RENAMEDLG', 0, [(102, 0x81), (1, 0x80), (2, 0x80), (UNUSED, 0x82), (101, 0x81),
                      (UNUSED, 0x82), (UNUSED, 0x80)]),
    ('REPLACEFILEDLG', 0, [(UNUSED, 0x82), (101, 0x82), (UNUSED, 0x82), (102, 0x82),
                           (104, 0x82), (106, 0x82), (UNUSED, 0x82), (103, 0x82),
                           (105, 0x82), (107, 0x82), (UNUSED, 0x80), (108, 0x80),
                           (111, 0x80), (110, 0x80), (109, 0x80), (112, 0x80), (113, 0x80)]),
]


class Image:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from('<I', data, 0x3C)[0]
        if data[:2] != b'MZ' or data[pe:pe + 4] != b'PE\0\0':
            raise SystemExit('not a PE file')
        self.machine, sections, _, _, _, optional_size, self.characteristics = struct.unpack_from(
            '<HHIIIHH', data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from('<H', data, optional)[0]
        self.wide = self.magic == 0x20B  # PE32+: 64-bit image base and import entries
        self.subsystem, self.dll_characteristics = struct.unpack_from('<HH', data, optional + 68)
        directories = optional + (112 if self.wide else 96)
        self.directories = [struct.unpack_from('<II', data, directories + 8 * i) for i in range(16)]
        self.sections = []
        for i in range(sections):
            at = optional + optional_size + 40 * i
            size, rva, raw_size, raw = struct.unpack_from('<IIII', data, at + 8)
            self.sections.append((rva, max(size, raw_size), raw))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise SystemExit('address %#x outside every section' % rva)

    def c_string(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b'\0', at)].decode('ascii')

    def imports(self):
        """{dll name: [function names]}"""
        rva = self.directories[1][0]
        found = {}
        while True:
            lookup, _, _, name, thunks = struct.unpack_from('<IIIII', self.data, self.offset(rva))
            if name == 0:
                return found
            functions = []
            at = self.offset(lookup or thunks)
            entry_format, by_ordinal = ('<Q', 1 << 63) if self.wide else ('<I', 1 << 31)
            while True:
                entry = struct.unpack_from(entry_format, self.data, at)[0]
                if entry == 0:
                    break
                functions.append('#%d' % (entry & 0xFFFF) if entry & by_ordinal
                                 else self.c_string((entry & 0x7FFFFFFF) + 2))
                at += struct.calcsize(entry_format)
            found[self.c_string(name)] = functions
            rva += 20

    def resources(self):
        """{(type, name): bytes} for the first language of each resource."""
        base = self.offset(self.directories[2][0])

        def entries(directory):
            named, numbered = struct.unpack_from('<HH', self.data, base + directory + 12)
            for i in range(named + numbered):
                key, target = struct.unpack_from('<II', self.data, base + directory + 16 + 8 * i)
                if key & 0x80000000:
                    at = base + (key & 0x7FFFFFFF)
                    length = struct.unpack_from('<H', self.data, at)[0]
                    key = self.data[at + 2:at + 2 + 2 * length].decode('utf-16-le')
                yield key, target

        found = {}
        for kind, names in entries(0):
            for name, languages in entries(names & 0x7FFFFFFF):
                _, leaf = next(entries(languages & 0x7FFFFFFF))
                rva, size = struct.unpack_from('<II', self.data, base + leaf)
                at = self.offset(rva)
                found[(kind, name)] = self.data[at:at + size]
        return found


def expected_texts(texts_h):
    # A text may be written as adjacent literals, across continued lines.
    source = Path(texts_h).read_text().replace('\\\n', ' ')
    literal = r'"(?:[^"\\]|\\.)*"'
    rows = re.findall(r'X\((\d+),\s*((?:%s\s*)+)\)' % literal, source)
    unescape = {'\\"': '"', '\\n': '\n', '\\\\': '\\'}
    return {int(number): re.sub(r'\\.', lambda m: unescape[m.group(0)],
                                ''.join(part[1:-1] for part in re.findall(literal, text)))
            for number, text in rows}


def string_table(resources):
    texts = {}
    for (kind, block), data in resources.items():
        if kind != RT_STRING:
            continue
        at = 0
        for index in range(16):
            length = struct.unpack_from('<H', data, at)[0]
            if length:
                texts[(block - 1) * 16 + index] = data[at + 2:at + 2 + 2 * length].decode('utf-16-le')
            at += 2 + 2 * length
    return texts


def read_sz_or_ord(data, at):
    """A template field that is either 0xFFFF and a number, or a NUL-terminated UTF-16 text."""
    first = struct.unpack_from('<H', data, at)[0]
    if first == 0xFFFF:
        return struct.unpack_from('<H', data, at + 2)[0], at + 4
    end = at
    while struct.unpack_from('<H', data, end)[0]:
        end += 2
    return data[at:end].decode('utf-16-le'), end + 2


def parse_dialog(data):
    style, extended, count, x, y, cx, cy = struct.unpack_from('<IIHhhhh', data, 0)
    menu, at = read_sz_or_ord(data, 18)
    window_class, at = read_sz_or_ord(data, at)
    caption, at = read_sz_or_ord(data, at)
    font = None
    if style & DS_SETFONT:
        points = struct.unpack_from('<H', data, at)[0]
        face, at = read_sz_or_ord(data, at + 2)
        font = (points, face)
    controls = []
    for _ in range(count):
        at = (at + 3) & ~3
        c_style, c_extended, _, _, _, _, c_id = struct.unpack_from('<IIhhhhH', data, at)
        c_class, at = read_sz_or_ord(data, at + 18)
        _, at = read_sz_or_ord(data, at)
        extra = struct.unpack_from('<H', data, at)[0]
        at += 2 + extra
        controls.append((c_id, c_class, c_style, c_extended))
    return {'style': style, 'extended': extended, 'caption': caption, 'font': font,
            'controls': controls}


ASM_V1, ASM_V3 = '{urn:schemas-microsoft-com:asm.v1}', '{urn:schemas-microsoft-com:asm.v3}'
SMI_2005 = '{http://schemas.microsoft.com/SMI/2005/WindowsSettings}'
SMI_2016 = '{http://schemas.microsoft.com/SMI/2016/WindowsSettings}'
COMPATIBILITY = '{urn:schemas-microsoft-com:compatibility.v1}'
SUPPORTED_OS = {  # Windows 7, 8, 8.1, 10 and 11
    '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}', '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}',
    '{1f676c76-80e1-4239-95bb-83d0f6d0da78}', '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'}
# The maker writes level="requireAdministrator" over these bytes, in place.
LEVEL_SLOT = b'level="asInvoker"' + b' ' * 11
ADMIN_LEVEL = b'level="requireAdministrator"'
VERSION_STRINGS = {'FileDescription': 'Self-extracting archive', 'ProductName': 'vsfx'}


def manifest_failures(data):
    """What is wrong with the application manifest: as Windows needs it, and patchable."""
    failures = []
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        return ['the manifest is no XML: %s' % error]

    def one(path, what):
        found = root.findall(path)
        if len(found) != 1:
            failures.append('the manifest has %d %s' % (len(found), what))
            return None
        return found[0]

    level = one('%strustInfo/%ssecurity/%srequestedPrivileges/%srequestedExecutionLevel'
                % (ASM_V3, ASM_V3, ASM_V3, ASM_V3), 'requestedExecutionLevel')
    if level is not None and (level.get('level'), level.get('uiAccess')) != ('asInvoker', 'false'):
        failures.append('execution level %r' % level.attrib)
    settings = '%sapplication/%swindowsSettings/' % (ASM_V3, ASM_V3)
    aware = one(settings + SMI_2005 + 'dpiAware', 'dpiAware')
    if aware is not None and aware.text != 'true/pm':
        failures.append('dpiAware %r' % aware.text)
    awareness = one(settings + SMI_2016 + 'dpiAwareness', 'dpiAwareness')
    if awareness is not None and awareness.text != 'PerMonitorV2, PerMonitor':
        failures.append('dpiAwareness %r' % awareness.text)
    controls = one('%sdependency/%sdependentAssembly/%sassemblyIdentity' % (ASM_V1, ASM_V1, ASM_V1),
                   'dependency')
    want = {'type': 'win32', 'name': 'Microsoft.Windows.Common-Controls', 'version': '6.0.0.0',
            'processorArchitecture': '*', 'publicKeyToken': '6595b64144ccf1df', 'language': '*'}
    if controls is not None and controls.attrib != want:
        failures.append('dependency %r' % controls.attrib)
    systems = {os_.get('Id') for os_ in root.findall(
        '%scompatibility/%sapplication/%ssupportedOS' % (COMPATIBILITY, COMPATIBILITY, COMPATIBILITY))}
    if systems != SUPPORTED_OS:
        failures.append('supportedOS %r' % sorted(systems))
    if data.count(b'level="') != 1 or LEVEL_SLOT not in data:
        failures.append('no room to raise the level in place')
    else:
        raised = data.replace(LEVEL_SLOT, ADMIN_LEVEL)
        try:
            found = ElementTree.fromstring(raised).find('.//%srequestedExecutionLevel' % ASM_V3)
            if found is None or found.get('level') != 'requireAdministrator':
                failures.append('the raised manifest asks for %r' % found)
        except ElementTree.ParseError as error:
            failures.append('the raised manifest is no XML: %s' % error)
    return failures


def version_strings(data):
    """The texts of a VS_VERSIONINFO's StringFileInfo: {name: value}."""
    found = {}

    def walk(at, end, depth):
        while at + 6 <= end:
            length, value_length, is_text = struct.unpack_from('<HHH', data, at)
            if length == 0:
                return
            key_end = at + 6
            while struct.unpack_from('<H', data, key_end)[0]:
                key_end += 2
            key = data[at + 6:key_end].decode('utf-16-le')
            value_at = (key_end + 2 + 3) & ~3
            if depth == 2 and is_text:
                found[key] = data[value_at:value_at + 2 * value_length].decode('utf-16-le').rstrip('\0')
            elif depth < 2 and (depth or key == 'StringFileInfo'):
                walk(value_at, at + length, depth + 1)
            at = (at + length + 3) & ~3

    length, value_length = struct.unpack_from('<HH', data, 0)
    if data[6:6 + 30].decode('utf-16-le', 'replace') != 'VS_VERSION_INFO':
        return found
    walk((((6 + 32 + 3) & ~3) + value_length + 3) & ~3, length, 0)
    return found


def main():
    exe = (sys.argv[1] if len(sys.argv) > 1 else
           os.environ.get('VSFX_WIN32_EXE') or SOURCE_DIR / 'build/win32/vsfx.exe')
    texts_h = sys.argv[2] if len(sys.argv) > 2 else SOURCE_DIR / 'ui/resources/texts.h'
    machine = sys.argv[3] if len(sys.argv) > 3 else 'i386'
    if not Path(exe).is_file():
        print('SKIP: %s has not been built (build.sh builds it)' % exe)
        return SKIPPED

    data = Path(exe).read_bytes()
    image = Image(data)
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)

    check(len(data) <= SIZE_BUDGET, '%d bytes, more than the %d allowed' % (len(data), SIZE_BUDGET))

    if machine == 'x86-64':
        check(image.machine == 0x8664 and image.magic == 0x20B, 'not PE32+ x86-64')
    else:
        check(image.machine == 0x14C and image.magic == 0x10B, 'not PE32 i386')
    check(image.subsystem == 2, 'subsystem %d, not GUI (2)' % image.subsystem)
    # A random base (ASLR) needs the flag and a base relocation table that was not stripped.
    check(image.dll_characteristics & DYNAMIC_BASE and image.dll_characteristics & NX_COMPAT,
          'DLL characteristics %#x lack the dynamic base or NX' % image.dll_characteristics)
    check(not image.characteristics & RELOCS_STRIPPED and image.directories[5][1] > 0,
          'no base relocation table: Windows would load the program at its fixed base')

    imports = image.imports()
    for dll in imports:
        check(dll.lower() in SYSTEM_DLLS, 'imports from a non-system DLL: ' + dll)
        check(dll.lower() not in RUN_TIME_DLLS, 'imports %s, which is loaded at run time' % dll)
    check('KERNEL32.dll'.lower() in {d.lower() for d in imports}, 'no kernel32 imports')
    for dll, functions in imports.items():
        for function in FORBIDDEN_FUNCTIONS.intersection(functions):
            check(False, 'imports %s from %s' % (function, dll))

    resources = image.resources()
    want, have = expected_texts(texts_h), string_table(resources)
    for number in sorted(set(want) | set(have)):
        check(want.get(number) == have.get(number),
              'text %d: %r in the exe, %r in texts.h' % (number, have.get(number), want.get(number)))

    for name, extra_style, controls in DIALOGS:
        data = resources.get((RT_DIALOG, name))
        if data is None:
            failures.append('dialog %s missing' % name)
            continue
        dialog = parse_dialog(data)
        check(dialog['style'] == DIALOG_STYLE | extra_style,
              '%s style %#x' % (name, dialog['style']))
        check(dialog['extended'] == 0, '%s has an extended style' % name)
        check(dialog['font'] == (8, 'MS Sans Serif'), '%s font %r' % (name, dialog['font']))
        check([(c[0], c[1]) for c in dialog['controls']] == controls,
              '%s controls %r' % (name, [(c[0], c[1]) for c in dialog['controls']]))
        for c_id, _, c_style, c_extended in dialog['controls']:
            check(c_style & WS_CHILD_VISIBLE == WS_CHILD_VISIBLE and c_extended == 0,
                  '%s control %d style %#x/%#x' % (name, c_id, c_style, c_extended))

    group = resources.get((RT_GROUP_ICON, 100))
    if group is None:
        failures.append('icon group 100 missing')
    else:
        count = struct.unpack_from('<H', group, 4)[0]
        images = [struct.unpack_from('<BBBBHHIH', group, 6 + 14 * i) for i in range(count)]
        check(sorted((w, h, bits) for w, h, _, _, _, bits, _, _ in images) == [(16, 16, 4), (32, 32, 4)],
              'icon 100 images %r' % images)
        for image_entry in images:
            check((RT_ICON, image_entry[7]) in resources, 'icon image %d missing' % image_entry[7])

    manifest = resources.get((RT_MANIFEST, 1))
    if manifest is None:
        failures.append('manifest 1 missing')
    else:
        failures.extend(manifest_failures(manifest))

    version = resources.get((RT_VERSION, 1))
    if version is None:
        failures.append('version resource missing')
    else:
        strings = version_strings(version)
        for name, text in VERSION_STRINGS.items():
            check(strings.get(name) == text, 'version %s %r' % (name, strings.get(name)))
        check(re.fullmatch(r'\d+\.\d+\.\d+\.\d+', strings.get('FileVersion', '')),
              'version FileVersion %r' % strings.get('FileVersion'))

    print('%s: %d bytes, imports %s' % (exe, len(image.data), ', '.join(sorted(imports))))
    for failure in failures:
        print('FAIL: ' + failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
