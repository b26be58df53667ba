#!/usr/bin/env python3
"""Mends the tables wixl writes, so that the package follows Windows Installer's rules.

  fix-tables.py <source.wxs> <package.msi> <files folder>

- CustomAction: wixl knows no rollback or commit execution (it writes such an
  action as an immediate one, run at its place in the sequence) and marks
  every action as not impersonated, immediate ones included. Each row's Type
  is made again from the source's attributes (base type, Return, Execute,
  Impersonate, HideTarget), as Windows Installer defines the bits.
- File: wixl leaves Version and Language empty and hashes every file, so
  Windows Installer takes our binaries for unversioned files, and an
  unversioned file never replaces a versioned one already there. Each row
  gets the file's own version and language from its version resource, and
  its MsiFileHash row goes (only unversioned files carry a hash).
- SecureCustomProperties: wixl drops Secure="yes"; without it a property
  given on the command line does not reach the actions that run in the
  service (a managed or non-administrator uninstall would ignore PURGE=1).

<files folder> holds the files the package was built from, by their names.
Run before the package is signed.
"""
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import pe_version  # noqa: E402

WIX = "{http://schemas.microsoft.com/wix/2006/wi}"

# msidbCustomActionType* bits.
SOURCE_KINDS = {  # (attribute that names the source, attribute of the target) -> base type
    ("FileKey", "ExeCommand"): 18,   # Type18: an executable the package installs
    ("Property", "ExeCommand"): 50,  # Type50: an executable whose path a property holds
    ("Property", "Value"): 51,       # Type51: sets a property
}
RETURN = {"check": 0, "ignore": 0x40, "asyncWait": 0x80, "asyncNoWait": 0xC0}
IN_SCRIPT = 0x400
EXECUTE = {"immediate": 0, "deferred": IN_SCRIPT, "rollback": IN_SCRIPT | 0x100, "commit": IN_SCRIPT | 0x200}
NO_IMPERSONATE = 0x800
HIDE_TARGET = 0x2000


class SourceError(Exception):
    pass


def custom_action_type(element):
    """The CustomAction Type that the element's attributes ask for (WiX's defaults)."""
    name = element.get("Id")
    kinds = [kind for kind in SOURCE_KINDS if all(element.get(attribute) is not None for attribute in kind)]
    if len(kinds) != 1:
        raise SourceError("%s: not one of the custom action kinds this package uses" % name)
    value = SOURCE_KINDS[kinds[0]]
    try:
        value |= RETURN[element.get("Return", "check")]
        execute = EXECUTE[element.get("Execute", "immediate")]
    except KeyError as unknown:
        raise SourceError("%s: Return or Execute %s is not supported" % (name, unknown))
    value |= execute
    impersonate = element.get("Impersonate", "yes")
    if impersonate == "no":
        # Only a deferred, rollback or commit action runs in the service.
        if not execute & IN_SCRIPT:
            raise SourceError("%s: Impersonate=\"no\" on an immediate action" % name)
        value |= NO_IMPERSONATE
    elif impersonate != "yes":
        raise SourceError("%s: Impersonate %s" % (name, impersonate))
    if element.get("HideTarget") == "yes":
        value |= HIDE_TARGET
    return value


def export(package, table):
    """Rows of the table as lists of column texts (msiinfo's export form)."""
    text = subprocess.run(["msiinfo", "export", package, table], check=True, capture_output=True,
                          text=True).stdout
    return [line.rstrip("\r").split("\t") for line in text.splitlines()[3:] if line]


def quoted(text):
    if "'" in text:
        raise SourceError("a quote in %r" % text)
    return "'%s'" % text


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    source, package, files = argv[1:]
    queries = []
    try:
        wanted = {element.get("Id"): custom_action_type(element)
                  for element in ElementTree.parse(source).getroot().iter(WIX + "CustomAction")}
        written = {row[0]: int(row[1]) for row in export(package, "CustomAction")}
        if set(wanted) != set(written):
            raise SourceError("the package's custom actions %s are not the source's %s"
                              % (sorted(written), sorted(wanted)))
        for action, value in sorted(wanted.items()):
            if written[action] != value:
                queries.append("UPDATE `CustomAction` SET `Type` = %d WHERE `Action` = %s" % (value, quoted(action)))
        secure = [element.get("Id") for element in ElementTree.parse(source).getroot().iter(WIX + "Property")
                  if element.get("Secure") == "yes"]
        properties = {row[0]: row[1] for row in export(package, "Property")}
        listed = [name for name in properties.get("SecureCustomProperties", "").split(";") if name]
        missing = [name for name in secure if name not in listed]
        if missing and "SecureCustomProperties" in properties:
            queries.append("UPDATE `Property` SET `Value` = %s WHERE `Property` = 'SecureCustomProperties'"
                           % quoted(";".join(listed + missing)))
        elif missing:
            queries.append("INSERT INTO `Property` (`Property`, `Value`) VALUES ('SecureCustomProperties', %s)"
                           % quoted(";".join(missing)))
        for row in export(package, "File"):
            key, name = row[0], row[2].split("|")[-1]
            found = pe_version.read_version(os.path.join(files, name))
            if found is None:
                continue
            version, language = found
            queries.append("UPDATE `File` SET `Version` = %s, `Language` = %s WHERE `File` = %s"
                           % (quoted(version), quoted(str(language)), quoted(key)))
            queries.append("DELETE FROM `MsiFileHash` WHERE `File_` = %s" % quoted(key))
    except (SourceError, pe_version.PeError, OSError, ElementTree.ParseError) as error:
        print("fix-tables: %s" % error, file=sys.stderr)
        return 1
    for query in queries:
        subprocess.run(["msibuild", package, "-q", query], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
