/* The program's string table: the one list of every numbered text (core/text_ids.h names
   the numbers the program uses). The Windows resource script and the console front both
   expand VSFX_TEXTS.
   This file is read by the resource compiler too: keep it to the preprocessor. A double quote
   in a text is written \042, which the compiler and windres read alike (windres wants "" for
   \" and warns of every one). */
#ifndef VSFX_TEXTS_H
#define VSFX_TEXTS_H

#define VSFX_TEXTS(X)                                                            \
  X(100, "Select destination folder")                                          \
  X(101, "Extracting %s")                                                      \
  X(102, "Skipping %s")                                                        \
  X(103, "Unexpected end of archive")                                          \
  X(104, "File \042%s\042 header broken")                                      \
  X(105, "Archive comment header broken")                                      \
  X(106, "Archive comment broken")                                             \
  X(107, "Not enough memory")                                                  \
  X(108, "Unknown method in %s")                                               \
  X(109, "Cannot open %s")                                                     \
  X(110, "Cannot create %s")                                                   \
  X(111, "Cannot create folder %s")                                            \
  X(112, "CRC failed in the encrypted file %s (wrong password ?)")             \
  X(113, "CRC failed in %s")                                                   \
  X(114, "Packed data CRC failed in %s")                                       \
  X(115, "Wrong password for %s")                                              \
  X(116, "Write error. Probably the disk is full")                             \
  X(117, "Read error")                                                         \
  X(118, "File close error")                                                   \
  X(119, "The required volume is absent")                                      \
  X(120, "The archive either in unknown format or damaged")                    \
  X(121, "Extracting from %s")                                                 \
  X(122, "Cannot find the next volume.\nInsert disk with %s")                  \
  X(123, "Next volume")                                                        \
  X(124, "Archive header broken")                                              \
  X(125, "Close")                                                              \
  X(126, "Error")                                                              \
  X(127, "Errors encountered while performing the operation")                  \
  X(128, "bytes")                                                              \
  X(129, "modified on")                                                        \
  X(130, "folder is not accessible")                                           \
  X(150, "   Press \042Extract\042 button to start extraction.")               \
  X(152, "   \042Browse\042 button allows to select the destination")          \
  X(153, "folder from the folders tree. It also can be entered")               \
  X(154, "manually.")                                                          \
  X(156, "   If the destination folder does not exist, it will be")            \
  X(157, "created automatically before extraction.")                           \
  X(158, "Unsafe name %s: not extracted")                                      \
  X(159, "Cannot start %s")                                                    \
  X(160, "Command line: [/S] [/Y] [/D=folder]\n"                               \
         "/S  show nothing, extract to the default folder, replace old files\n"\
         "/Y  replace existing files\n"                                        \
         "/D=folder  extract there (the rest of the line, spaces allowed)\n"   \
         "Exit status: 0 extracted, 1 errors, 2 cancelled or nothing done.")   \
  X(161, "Cannot start %s: not extracted by this run")

/* The start dialog's own caption, which the console front shows as its heading. */
#define VSFX_DEFAULT_CAPTION "Vostik self-extracting archive"

#endif
