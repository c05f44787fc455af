#!/usr/bin/env python3
"""Writes the fuzz seed folders from the examples and small hand-made fixtures.

Usage: fuzz/make_seeds.py WIDGET.wg TOOL.tp
The two packages are the examples as exported by tavolin-pack; every other ZIP seed is
derived from them or built here with Python's zipfile (deflate, bzip2 and LZMA variants).
"""
import io
import struct
import sys
import zipfile
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SEEDS = ROOT / "fuzz" / "seeds"


def write(target, name, data):
    folder = SEEDS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data if isinstance(data, bytes) else data.encode("utf-8"))


def widget_manifest(pid="demo.widgets", icon=""):
    member = f'"icon":"{icon}",' if icon else ""
    return ('{"id":"%s","name":"Demo","format":"tavolin-widget-package","license":"MIT",%s'
            '"version":"1.0.0","apiVersion":"0.1","widgets":[{"type":"%s/clock",%s'
            '"label":"Uhr","render":{"kind":"text","valueKey":"text"},"defaults":{"text":"hi"},'
            '"propertyGroups":[{"label":"Inhalt","fields":[{"key":"text","type":"text","label":"Text"}]}]}]}'
            % (pid, member, pid, member))


def tool_manifest(pid="demo.tools", icon=""):
    member = f'"icon":"{icon}",' if icon else ""
    return ('{"format":"tavolin-tool-package","apiVersion":"0.1","id":"%s","name":"Demo Tools",'
            '"version":"1.0.0","license":"MIT",%s"tools":[{"id":"%s/background",%s'
            '"definitionVersion":"0.1","label":"Hintergrund","description":"Setzt die Hintergrundfarbe",'
            '"context":"page","capabilities":["project.read","project.write"],'
            '"action":{"kind":"set-page-background","defaultColor":"#224466"}}]}'
            % (pid, member, pid, member))


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, depth, colour, rows, extra=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra +
            png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))


TINY_PNG = png(1, 1, 8, 0, b"\x00\x80")
TINY_SVG = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"><rect x="1" y="1" '
            'width="6" height="6" fill="#27c7b6"/></svg>')


def zip_bytes(entries, method=zipfile.ZIP_STORED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression=method) as archive:
        for name, data in entries:
            archive.writestr(zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6)), data, compress_type=method)
    return out.getvalue()


def repack(body, method):
    with zipfile.ZipFile(io.BytesIO(body)) as archive:
        return zip_bytes([(i.filename, archive.read(i)) for i in archive.infolist()], method)


def json_seeds():
    t = "fuzz_manifest_decode"
    write(t, "widget.json", widget_manifest(icon="icons/a.svg"))
    write(t, "tool.json", tool_manifest(icon="icons/a.png"))
    write(t, "example-widget.json", (ROOT / "examples/widget-package/manifest.json").read_bytes())
    write(t, "example-tool.json", (ROOT / "examples/tool-package/manifest.json").read_bytes())
    write(t, "non-finite.json", '[NaN, Infinity, -Infinity, 1e400, -1e400]')
    write(t, "numbers.json", '[0, -0, -0.0, 1E+2, 2e-3, 12345678901234567890, 9007199254740993, 1.5]')
    write(t, "strings.json", '["\\u00e4\\ud83d\\ude00\\n\\t\\"\\\\\\/", "Grüße °C …", ""]')
    write(t, "duplicates.json", '{"a": 1, "b": 2, "a": {"c": [true, false, null]}}')
    write(t, "nested.json", "[" * 40 + "{}" + "]" * 40)
    write(t, "whitespace.json", ' \t\r\n{ "k" : [ ] , "l" : { } } \n')


def svg_seeds():
    t = "fuzz_sanitize_svg"
    for path in sorted(ROOT.glob("examples/*/icons/*.svg")):
        write(t, path.name, path.read_bytes())
    write(t, "tiny.svg", TINY_SVG)
    write(t, "shapes.svg",
          '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><g transform="scale(2)" '
          'opacity="0.5"><circle cx="2" cy="2" r="1"/><ellipse cx="3" cy="3" rx="1" ry="2"/>'
          '<line x1="0" y1="0" x2="4" y2="4" stroke="red" stroke-dasharray="1,2"/>'
          '<polyline points="0,0 1,1 2,0" fill="none"/></g></svg>')
    write(t, "prefixed.svg",
          '<s:svg xmlns:s="http://www.w3.org/2000/svg"><s:title>A &amp; B &lt;c&gt;</s:title>'
          "<s:path d='M0 0 L1 1'/></s:svg>")
    write(t, "refused.svg",
          '<svg xmlns="http://www.w3.org/2000/svg" xmlns:x="http://www.w3.org/1999/xlink">'
          '<use x:href="#a"/><rect fill="url(#g)" onload="alert(1)"/>text</svg>')
    write(t, "entities.svg",
          '<svg xmlns="http://www.w3.org/2000/svg"><title>&#x41;&#66;&quot;&apos;\r\n\t</title>'
          '<rect width="1&#10;2" height="&#9;3"/></svg>')


def png_seeds():
    t = "fuzz_validate_png"
    write(t, "thermometer.png", (ROOT / "examples/widget-package/icons/thermometer.png").read_bytes())
    write(t, "tiny.png", TINY_PNG)
    palette = png_chunk(b"PLTE", b"\x00\x00\x00\xff\xff\xff") + png_chunk(b"tEXt", b"Title\x00Demo")
    write(t, "palette.png", png(2, 2, 1, 3, b"\x00\x40\x00\x80", palette))
    write(t, "rgba16.png", png(1, 1, 16, 6, b"\x00" + b"\x12\x34" * 4))


def zip_seeds(widget, tool):
    for t, body in (("fuzz_read_package_zip", widget), ("fuzz_read_tool_package_zip", tool)):
        write(t, "example-stored.zip", body)
        write(t, "example-deflate.zip", repack(body, zipfile.ZIP_DEFLATED))
        write(t, "example-bzip2.zip", repack(body, zipfile.ZIP_BZIP2))
        write(t, "example-lzma.zip", repack(body, zipfile.ZIP_LZMA))
    w = "fuzz_read_package_zip"
    write(w, "minimal.zip", zip_bytes([("manifest.json", widget_manifest())]))
    write(w, "icons-deflate.zip", zip_bytes([
        ("manifest.json", widget_manifest(icon="icons/tiny.png")), ("icons/tiny.png", TINY_PNG),
        ("README.md", "# Demo\n"), ("LICENSE.txt", "MIT\n")], zipfile.ZIP_DEFLATED))
    t = "fuzz_read_tool_package_zip"
    write(t, "minimal.zip", zip_bytes([("manifest.json", tool_manifest())]))
    write(t, "icon-svg-deflate.zip", zip_bytes([
        ("manifest.json", tool_manifest(icon="icons/tiny.svg")), ("icons/tiny.svg", TINY_SVG)],
        zipfile.ZIP_DEFLATED))


HEX64 = "0123456789abcdef" * 4


def catalog_form_seeds():
    t = "fuzz_catalog_form"
    write(t, "form.html",
          '<!doctype html><html lang="de"><head><meta charset="utf-8"><title>Widget registrieren</title>'
          '</head><body><h1>Widget registrieren</h1><form method="post" action="/register/widget?lang=de" '
          'enctype="multipart/form-data"><input type="hidden" name="csrf" value="tok-123">'
          '<label for="email">E-Mail</label><input id="email" name="email" type="email" required>'
          '<textarea name="description"></textarea><select name="new_functions"><option value="no">Nein'
          '</option><option value="yes">Ja</option></select><input type="file" name="package">'
          '<input type="checkbox" name="rights" value="1" checked><button>Einreichen</button></form>'
          '</body></html>\n')
    write(t, "stored.html",
          '<!doctype html><title>Gespeichert</title><p>Danke! Ihre Einreichung wurde gespeichert.</p>'
          f'<p>Verwaltung: <a href="/manage/{HEX64}">/manage/{HEX64}</a></p>\r\n')
    write(t, "refused.html",
          '<!DOCTYPE html><body><div class=error><p>Die Version 1.0.0 ist bereits\n  eingereicht.'
          '</p><ul><li>Lizenz fehlt</li><li>Gr&uuml;&szlig;e &amp; &lt;mehr&gt;&nbsp;Text</li></ul></div>'
          '<script>var a = "<a href=\'/manage/x\'>";</script><style>p{color:red}</style></body>')
    write(t, "tricky.html",
          '<INPUT NAME=csrf VALUE="a" value=\'b\' Value=c><input name="csrf" value>'
          f'<a href="&#47;manage/{HEX64}">x</a><a href="/manage/{HEX64.upper()}">y</a>'
          f'<!-- <a href="/manage/{HEX64}"> --><table>mitten<tr><td><input name=csrf value="t&#x41;"></table>'
          '<b><i>fett</b>kursiv</i><![CDATA[x]]><svg><title>s</title><input name=csrf value=svg></svg>'
          '<template><input name=csrf value=tpl></template>&#0;&#xD800;&#x80;\x00\u3000\u00e4\U0001f600')


def multipart_seeds():
    t = "fuzz_multipart"
    fields = b"minimum\x000.1.216\x00email\x00a@b.example\x00description\x00Zeile\r\n--zwei\r\n\r\n\x00"
    write(t, "fields-and-zip.bin", fields + zip_bytes([("manifest.json", widget_manifest())]) + b"\x03\x05")
    write(t, "empty.bin", b"")
    write(t, "crlf-dashes.bin", b"\r\n--studio-\r\n\"x\"\r\n\r\n--\x00" * 8 + b"PK\x03\x04" + b"\x14\x00")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    widget, tool = (Path(p).read_bytes() for p in sys.argv[1:])
    json_seeds()
    svg_seeds()
    png_seeds()
    zip_seeds(widget, tool)
    catalog_form_seeds()
    multipart_seeds()


if __name__ == "__main__":
    main()
