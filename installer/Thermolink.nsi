; The program's installer, built by scripts/release.sh:
;   makensis -DVERSION=1.0.0.4 -DARCH=x86|x64 -DSOURCE=<program folder>
;            -DUNINSTALL_LIST=<generated .nsh> -DOUTFILE=<installer .exe> Thermolink.nsi
; Installs the program folder into Program Files\Thermolink with a Start-menu shortcut
; and an uninstaller. The update check starts this same installer (as Software-<v>.exe),
; so it also closes a running copy of the program before replacing its files.
; /S installs (and uninstalls) silently; the finish page offers to start the program.

Unicode true
!if "${ARCH}" == "x64"
  Target amd64-unicode
!endif

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define NAME "Thermolink"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"
; The logon task and the program's window, as the program names them.
!define STARTUP_TASK "TEMP StartupTask"
!define WINDOW_TITLE "DIGITAL"

Name "${NAME}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
!if "${ARCH}" == "x64"
  InstallDir "$PROGRAMFILES64\${NAME}"
!else
  InstallDir "$PROGRAMFILES\${NAME}"
!endif

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${NAME} ${VERSION} Setup"
; No copyright line to name in the version resource.
!pragma warning disable 9100

!define MUI_ICON "${SOURCE}/skins/theme1/Thermolink.ico"
!define MUI_UNICON "${SOURCE}/skins/theme1/Thermolink.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\Thermolink.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${NAME}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Files in use cannot be replaced or removed. A program that started this installer as
; its update closes by itself: give it a few seconds, then end whatever still runs.
!macro CloseProgram un
Function ${un}CloseProgram
  StrCpy $1 0
  ${Do}
    System::Call 'user32::FindWindowW(p 0, w "${WINDOW_TITLE}") p .r0'
    ${If} $0 P= 0
    ${OrIf} $1 >= 20
      ${Break}
    ${EndIf}
    Sleep 250
    IntOp $1 $1 + 1
  ${Loop}
  nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM Thermolink.exe'
  Pop $0
  nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM SensorHost.exe'
  Pop $0
FunctionEnd
!macroend
!insertmacro CloseProgram ""
!insertmacro CloseProgram "un."

Function .onInit
!if "${ARCH}" == "x64"
  SetRegView 64
!endif
  SetShellVarContext all
FunctionEnd

Function un.onInit
!if "${ARCH}" == "x64"
  SetRegView 64
!endif
  SetShellVarContext all
FunctionEnd

Section "Install"
  Call CloseProgram
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}/*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\Thermolink.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Thermolink.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes exactly what was installed (the list is made from the program folder), so a
; folder chosen by hand that holds other files keeps them. The settings in the
; registry stay, for a later installation.
Section "Uninstall"
  Call un.CloseProgram
  nsExec::Exec '"$SYSDIR\schtasks.exe" /Delete /TN "${STARTUP_TASK}" /F'
  Pop $0
  Delete "$SMPROGRAMS\${NAME}.lnk"
  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
