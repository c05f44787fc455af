#!/usr/bin/env python3
"""Writes the WiX source of the Windows installer for the unpacked program folder.

A per-user package: everything below %LOCALAPPDATA%\\Programs\\Tavolin Packer, a Start menu entry
for the desktop program, an entry in "Apps & Features" that removes it all, and major upgrades
from every earlier version. The file types are not registered here; the program's own button does.

Usage: make_wxs.py FOLDER VERSION OUTPUT.wxs   (wixl then runs in the folder of OUTPUT.wxs)
"""
import os
import sys
import uuid
from pathlib import Path
from xml.sax.saxutils import quoteattr

# Fixed for the life of the product: it ties every version's package together for upgrades.
UPGRADE_CODE = "5d0f3b6e-7a51-4b7c-9a63-2f4e8c1d9b70"
# Names component and product codes, so the same folder gives the same source.
NAMESPACE = uuid.UUID("b3c4d0f2-1e8a-4f55-8d6b-0a9e7c2f4d31")
# Per-user components keep their key in the user's registry; not the program's own settings key.
REGISTRY_KEY = r"Software\Korvo\Tavolin Packer Installer"


def ident(prefix, text):
    return prefix + uuid.uuid5(NAMESPACE, text).hex[:24]


def main():
    folder, version, output = Path(sys.argv[1]), sys.argv[2], Path(sys.argv[3])
    lines = []
    components = []

    def directory(path, indent):
        rel = path.relative_to(folder).as_posix()
        for child in sorted(path.iterdir(), key=lambda p: p.name):
            if child.is_dir():
                child_rel = child.relative_to(folder).as_posix()
                did = ident("d", child_rel)
                lines.append(f"{indent}<Directory Id=\"{did}\" Name={quoteattr(child.name)}>")
                # Each folder is removed with the program; a per-user package must say so.
                cid = ident("r", child_rel)
                lines.append(f"{indent}  <Component Id=\"{cid}\" Guid=\"{uuid.uuid5(NAMESPACE, 'dir:' + child_rel)}\">")
                lines.append(f"{indent}    <RemoveFolder Id=\"{ident('x', child_rel)}\" On=\"uninstall\"/>")
                lines.append(f"{indent}    <RegistryValue Root=\"HKCU\" Key={quoteattr(REGISTRY_KEY)} "
                             f"Name={quoteattr('dir:' + child_rel)} Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>")
                lines.append(f"{indent}  </Component>")
                components.append(cid)
                directory(child, indent + "  ")
                lines.append(f"{indent}</Directory>")
            else:
                file_rel = child.relative_to(folder).as_posix()
                cid = ident("c", file_rel)
                lines.append(f"{indent}<Component Id=\"{cid}\" Guid=\"{uuid.uuid5(NAMESPACE, file_rel)}\">")
                lines.append(f"{indent}  <File Id=\"{ident('f', file_rel)}\" Name={quoteattr(child.name)} "
                             f"Source={quoteattr(os.path.relpath(child, output.parent))}/>")
                lines.append(f"{indent}  <RegistryValue Root=\"HKCU\" Key={quoteattr(REGISTRY_KEY)} "
                             f"Name={quoteattr(file_rel)} Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>")
                if file_rel == "bin/tavolin-packer.exe":
                    lines.append(f"{indent}  <Shortcut Id=\"StartMenuEntry\" Directory=\"ProgramMenuFolder\" "
                                 f"Name=\"Tavolin Packer\" Description=\"Studio-Pakete prüfen, exportieren und "
                                 f"veröffentlichen\" Target=\"[#{ident('f', file_rel)}]\" "
                                 f"WorkingDirectory=\"{ident('d', 'bin')}\"/>")
                lines.append(f"{indent}</Component>")
                components.append(cid)

    directory(folder, "            ")
    product_code = uuid.uuid5(NAMESPACE, "product:" + version)
    text = f"""<?xml version="1.0" encoding="UTF-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{product_code}" Name="Tavolin Packer" Language="1031" Codepage="1252" Version="{version}"
           Manufacturer="Korvo" UpgradeCode="{UPGRADE_CODE}">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perUser"
             Languages="1031" SummaryCodepage="1252" Description="Tavolin Packer {version}"/>
    <MajorUpgrade DowngradeErrorMessage="Eine neuere Version von Tavolin Packer ist bereits installiert."/>
    <Property Id="ALLUSERS" Value="2"/>
    <Property Id="MSIINSTALLPERUSER" Value="1"/>
    <Property Id="ARPNOMODIFY" Value="1"/>
    <Media Id="1" Cabinet="program.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="LocalAppDataFolder">
        <Directory Id="ProgramsFolder" Name="Programs">
          <Directory Id="INSTALLDIR" Name="Tavolin Packer">
            <Component Id="InstallFolder" Guid="{uuid.uuid5(NAMESPACE, 'dir:')}">
              <RemoveFolder Id="RemoveInstallFolder" On="uninstall"/>
              <RegistryValue Root="HKCU" Key={quoteattr(REGISTRY_KEY)} Name="dir:" Type="integer" Value="1" KeyPath="yes"/>
            </Component>
{chr(10).join(lines)}
          </Directory>
        </Directory>
      </Directory>
      <Directory Id="ProgramMenuFolder"/>
    </Directory>
    <Feature Id="Program" Title="Tavolin Packer" Level="1">
      <ComponentRef Id="InstallFolder"/>
{chr(10).join(f'      <ComponentRef Id="{c}"/>' for c in components)}
    </Feature>
  </Product>
</Wix>
"""
    output.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
