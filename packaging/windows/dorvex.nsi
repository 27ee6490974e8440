; The Windows installer: Dorvex in Program Files, the Start menu and Apps & features, for every
; user of the computer. "/S" installs and uninstalls without a word; the uninstaller removes all
; that the installer wrote. A running Dorvex is ended first, as "[X]"'s OK ends it, and the
; installer starts it again at the end; a file that cannot be written or removed all the same
; stops the installer or uninstaller with an error (exit code 2 when silent), never with its word
; of success. Built by makensis with -DVERSION, -DEXE, -DICON and -DOUTFILE.

Unicode true
; 64-bit, as Dorvex itself is: it runs where a 32-bit program would not (Wine without wine32).
Target amd64-unicode
SetCompressor /SOLID lzma
; A file that cannot be written offers Retry and Cancel, never Ignore, which would go on to report
; success without it.
AllowSkipFiles off
!include "MUI2.nsh"
!include "x64.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Dorvex"

Name "Dorvex"
; The version in the wizards' title bars, as in Apps & features (DisplayVersion).
Caption "Dorvex ${VERSION} Setup"
UninstallCaption "Dorvex ${VERSION} Uninstall"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Dorvex"
; An upgrade goes where the version before it is, and ends the clock that runs from there.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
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
; Started by Explorer, so with the user's own rights rather than the installer's.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION RunAsUser
; The page whose "Install" ends a running clock. Dorvex keeps no settings.
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup will install Dorvex in the following folder. A running Dorvex is closed and started again afterwards: a shutdown it was counting down to is called off, and has to be set again. $_CLICK"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; 1 once a running Dorvex has been ended, which the installer then starts again.
Var EndedClock

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
    ; The copy that removes the uninstaller run in place once that has ended.
    ClearErrors
    ${GetOptions} $CMDLINE "/removeafter=" $0
    ${IfNot} ${Errors}
        Call un.RemoveAfter
        Quit
    ${EndIf}
FunctionEnd

Function RunAsUser
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\dorvex.exe"'
FunctionEnd

; Ends every Dorvex started from $INSTDIR on this desktop: the message it answers by ending at once,
; without the close question, then a wait for its process to end. $0 is "" when all ended, else
; the reason. Another program's window of the same class and title is left alone.
!macro CloseRunning un
Function ${un}CloseRunning
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    StrCpy $0 ""
    StrCpy $1 0
    System::Call 'user32::RegisterWindowMessageW(w "Dorvex.QuitNow") i .r5'
    ${Do}
        FindWindow $1 "TForm1" "Dorvex" "" $1
        ${If} $1 == 0
            ${Break}
        ${EndIf}
        System::Call 'user32::GetWindowThreadProcessId(p r1, *i 0 r2)'
        ; SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION
        System::Call 'kernel32::OpenProcess(i 0x101000, i 0, i r2) p .r3'
        ${If} $3 P= 0
            ${Continue}
        ${EndIf}
        System::Call 'kernel32::QueryFullProcessImageNameW(p r3, i 0, w .r4, *i ${NSIS_MAX_STRLEN})'
        ${If} $4 == "$INSTDIR\dorvex.exe"
            DetailPrint "Closing Dorvex (process $2); a shutdown it was counting down to is called off"
            System::Call 'user32::PostMessageW(p r1, i r5, p 0, p 0)'
            System::Call 'kernel32::WaitForSingleObject(p r3, i 10000) i .r4'
            ${If} $4 != 0
                StrCpy $0 "Dorvex (process $2) is running and did not close."
            ${Else}
                StrCpy $EndedClock 1
            ${EndIf}
            StrCpy $1 0 ; from the start again: the list changed
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p r3)'
    ${LoopUntil} $0 != ""
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
FunctionEnd
!macroend
!insertmacro CloseRunning ""
!insertmacro CloseRunning "un."

; What went wrong, on the progress page and in a message box (none when silent), then the end,
; with exit code 2.
!macro Fail text
    DetailPrint "${text}"
    MessageBox MB_OK|MB_ICONSTOP "${text}" /SD IDOK
    SetErrorLevel 2
    Abort
!macroend

Section "Dorvex"
    Call CloseRunning
    ${If} $0 != ""
        !insertmacro Fail "$0 Close it, then run Setup again."
    ${EndIf}
    SetOutPath "$INSTDIR"
    ; Checked before anything is written: a file in use (another user's Dorvex) or read-only.
    ${If} ${FileExists} "$INSTDIR\dorvex.exe"
        ClearErrors
        FileOpen $1 "$INSTDIR\dorvex.exe" a
        ${If} ${Errors}
            !insertmacro Fail "$INSTDIR\dorvex.exe cannot be replaced: it is in use (perhaps by another user's Dorvex) or read-only. Nothing was changed."
        ${EndIf}
        FileClose $1
    ${EndIf}
    ClearErrors
    File "/oname=dorvex.exe" "${EXE}"
    ${If} ${Errors}
        !insertmacro Fail "$INSTDIR\dorvex.exe could not be written."
    ${EndIf}
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Dorvex.lnk" "$INSTDIR\dorvex.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Dorvex"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Dorvex developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\dorvex.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    ; Run in place ("_?="), so that whoever runs it (Apps & features, a deployment tool) waits
    ; for the uninstall itself and gets its exit code, rather than the 0 of a first process that
    ; hands over to a copy of itself in the temporary folder and ends at once.
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" 300

    ; The clock that was ended comes back, as the finish page starts it: with the user's own
    ; rights. It starts as a new run, with nothing scheduled.
    ${If} $EndedClock == 1
        DetailPrint "Starting Dorvex again"
        Call RunAsUser
    ${EndIf}
SectionEnd

; The program goes first: where it cannot, everything else stays, so that the entry in Apps &
; features can still remove it later.
Section "Uninstall"
    Call un.CloseRunning
    ${If} $0 != ""
        !insertmacro Fail "$0 Close it, then uninstall again."
    ${EndIf}
    ClearErrors
    Delete "$INSTDIR\dorvex.exe"
    ${If} ${Errors}
    ${OrIf} ${FileExists} "$INSTDIR\dorvex.exe"
        !insertmacro Fail "$INSTDIR\dorvex.exe could not be removed: it is in use (perhaps by another user's Dorvex) or read-only. Nothing was removed."
    ${EndIf}
    Delete "$SMPROGRAMS\Dorvex.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${If} $EXEDIR == $INSTDIR
        ; Run in place: this file is in use until this process ends, and a copy removes it then.
        Call un.OthersLeft
        ${If} $0 == ""
            Call un.RemoveWhenEnded
        ${EndIf}
    ${Else}
        Delete "$INSTDIR\uninstall.exe"
        RMDir "$INSTDIR"
        StrCpy $0 ""
        ${If} ${FileExists} "$INSTDIR\*.*"
            StrCpy $0 1
        ${EndIf}
    ${EndIf}
    ${If} $0 != ""
        !insertmacro Fail "$INSTDIR could not be removed: it holds files that Dorvex did not put there."
    ${EndIf}
SectionEnd

; $0 is "" where $INSTDIR holds nothing but the uninstaller, else the name of something else.
Function un.OthersLeft
    Push $1
    StrCpy $0 ""
    FindFirst $1 $2 "$INSTDIR\*.*"
    ${DoWhile} $2 != ""
        ${If} $2 != "."
        ${AndIf} $2 != ".."
        ${AndIf} $2 != "uninstall.exe"
            StrCpy $0 $2
            ${Break}
        ${EndIf}
        FindNext $1 $2
    ${Loop}
    FindClose $1
    Pop $1
FunctionEnd

; Starts a copy of this uninstaller from the temporary folder, which waits for this process to
; end, then removes the uninstaller and the folder.
Function un.RemoveWhenEnded
    System::Call 'kernel32::GetCurrentProcessId() i .r1'
    StrCpy $2 "$TEMP\Dorvex-uninstall-$1.exe"
    ClearErrors
    CopyFiles /SILENT "$EXEPATH" "$2"
    ${If} ${Errors}
    ${OrIfNot} ${FileExists} "$2"
        ; No copy: Windows removes them when it next starts.
        Delete /REBOOTOK "$INSTDIR\uninstall.exe"
        RMDir /REBOOTOK "$INSTDIR"
        Return
    ${EndIf}
    Exec '"$2" /removeafter=$1 _?=$INSTDIR'
FunctionEnd

; In the copy: $0 is the process to wait for.
Function un.RemoveAfter
    ; SYNCHRONIZE
    System::Call 'kernel32::OpenProcess(i 0x100000, i 0, i r0) p .r1'
    ${IfNot} $1 P= 0
        System::Call 'kernel32::WaitForSingleObject(p r1, i 60000)'
        System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ; Itself, when Windows next starts, as the copy that NSIS runs an uninstaller from.
    Delete /REBOOTOK "$EXEPATH"
FunctionEnd
