#!/bin/sh
# Fails when a Windows program imports a DLL that Windows itself does not
# ship, so that kestrin.exe runs when copied alone onto a BBS machine.
#
#   system_dlls.sh OBJDUMP PROGRAM.exe
set -eu
objdump=$1
program=$2
dlls=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$dlls" ] || { echo "no imports found in $program"; exit 1; }
status=0
for dll in $dlls; do
    case $(printf '%s' "$dll" | tr '[:upper:]' '[:lower:]') in
        kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ntdll.dll) echo "system: $dll" ;;
        *) echo "not a system DLL: $dll"; status=1 ;;
    esac
done
exit $status
