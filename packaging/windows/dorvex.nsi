; The Windows installer: Dorvex in Program Files, the Start menu and Apps & features, for every
; user of the computer. "/S" installs and uninstalls without a word; the uninstaller removes all
; that the installer wrote. Built by makensis with -DVERSION, -DEXE, -DICON and -DOUTFILE.

Unicode true
; 64-bit, as Dorvex itself is: it runs where a 32-bit program would not (Wine without wine32).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "x64.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Dorvex"

Name "Dorvex"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Dorvex"
RequestExecutionLevel admin
ManifestDPIAware true
BrandingText "Dorvex ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Dorvex"
VIAddVersionKey "CompanyName" "The Dorvex developers"
VIAddVersionKey "FileDescription" "Dorvex setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "The Dorvex developers"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\dorvex.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Dorvex"
    SetOutPath "$INSTDIR"
    File "/oname=dorvex.exe" "${EXE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Dorvex.lnk" "$INSTDIR\dorvex.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Dorvex"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Dorvex developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\dorvex.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" 300
SectionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\Dorvex.lnk"
    Delete "$INSTDIR\dorvex.exe"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
