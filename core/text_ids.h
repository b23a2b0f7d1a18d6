/* The numbers of the texts the program shows, as the string table (ui/resources/texts.h)
   holds them. Read by the resource compiler too: keep it to the preprocessor. */
#ifndef VSFX_TEXT_IDS_H
#define VSFX_TEXT_IDS_H

#define TXT_SELECT_FOLDER 100
#define TXT_EXTRACTING 101
#define TXT_SKIPPING 102
#define TXT_HEADER_BROKEN 104
#define TXT_COMMENT_BROKEN 106
#define TXT_NO_MEMORY 107
#define TXT_UNKNOWN_METHOD 108
#define TXT_CANNOT_OPEN 109
#define TXT_CANNOT_CREATE 110
#define TXT_CANNOT_CREATE_FOLDER 111
#define TXT_CRC_FAILED_ENCRYPTED 112
#define TXT_CRC_FAILED 113
#define TXT_WRONG_PASSWORD 115
#define TXT_WRITE_ERROR 116
#define TXT_DAMAGED 120
#define TXT_CLOSE 125
#define TXT_ERROR 126
#define TXT_ERRORS_ENCOUNTERED 127
#define TXT_BYTES 128
#define TXT_MODIFIED_ON 129
#define TXT_NOT_ACCESSIBLE 130
#define TXT_HELP_FIRST 150
#define TXT_HELP_LAST 157
#define TXT_UNSAFE_NAME 158
#define TXT_CANNOT_START 159
#define TXT_USAGE 160
#define TXT_SETUP_NOT_EXTRACTED 161

#endif
