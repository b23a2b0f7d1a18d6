/* Resource and control ids shared by vsfx.rc and the Win32 code.
   Read by the resource compiler too: keep it to the preprocessor. */
#ifndef VSFX_RESOURCE_IDS_H
#define VSFX_RESOURCE_IDS_H

#define IDI_APP 100

/* Control ids. The same number means different controls in different dialogs. */
#define IDC_UNUSED (-1)

/* STARTDLG */
#define IDC_DESTINATION 101
#define IDC_BROWSE 102
#define IDC_PROGRESS_LIST 103
#define IDC_PROGRESS_BAR 104

/* GETPASSWORD1 */
#define IDC_PASSWORD 101
#define IDC_PASSWORD_FILE 102

/* RENAMEDLG */
#define IDC_PRESENT_NAME 101
#define IDC_NEW_NAME 102

/* REPLACEFILEDLG */
#define IDC_EXISTING_PATH 101
#define IDC_EXISTING_ICON 102
#define IDC_NEW_ICON 103
#define IDC_EXISTING_SIZE 104
#define IDC_NEW_SIZE 105
#define IDC_EXISTING_DATE 106
#define IDC_NEW_DATE 107
#define IDC_REPLACE_YES 108
#define IDC_REPLACE_NO 109
#define IDC_REPLACE_RENAME 110
#define IDC_REPLACE_YES_ALL 111
#define IDC_REPLACE_NO_ALL 112
#define IDC_REPLACE_CANCEL 113

#endif
