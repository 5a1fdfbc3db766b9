/* The displays live in modules of their own beside the executable,
   PROGRAM-window.so, PROGRAM-terminal.so and PROGRAM-frames.so, each loaded
   only when its display is used: a run without a window, a terminal picture
   or frames loads neither SDL, nor libchafa, nor libpng.

   The interface is plain C. Each module exports one function,
   display_module_entry, which returns its table of functions; no C++
   object, string or exception crosses between program and module, so each
   carries its own C++ run-time and neither loads the shared one. A call that
   fails returns -1 and writes a sentence, NUL-terminated, into the caller's
   buffer of error_size bytes. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  display_module_version = 4,       /* tables of another version are refused */
  display_module_error_bytes = 512, /* what the program gives for a sentence */
};

#define DISPLAY_MODULE_ENTRY_NAME "display_module_entry"

/* What a display is opened with. Unused fields are NULL. */
struct DisplayModuleOptions {
  const char* program;      /* "vistel": the window's title and the screenshots' prefix */
  const char* picture;      /* the window: the name of the picture's host file, UTF-8; NULL for none */
  const char* video_driver; /* the window: the SDL video driver to take; NULL to leave it to SDL */
  const char* directory;    /* frames: where the PNG files go */
  const char* keyboard;     /* the terminal: the device its keys come from; NULL: standard input */
};

/* One key as DOS function 08h returns it. */
enum { display_module_key_character = 0, display_module_key_extended = 1, display_module_key_ctrl_break = 2 };
struct DisplayModuleKey {
  uint8_t kind; /* display_module_key_... */
  uint8_t code; /* the character, or the scan code of an extended key */
};

struct DisplayModule {
  uint32_t version; /* display_module_version */
  /* The display, or NULL. */
  void* (*open)(const struct DisplayModuleOptions* options, char* error, size_t error_size);
  /* Shows the screen: the BIOS video mode and, in the graphics mode, its
     400 rows of 80 bytes, top first (NULL in text mode). */
  int (*present)(void* display, uint8_t video_mode, const uint8_t* rows, char* error, size_t error_size);
  /* Waits for the next key. NULL when the display has no keys of its own
     (frames): the program's keys then come from standard input. */
  int (*read_key)(void* display, struct DisplayModuleKey* key, char* error, size_t error_size);
  /* Ends the display and frees it; -1 with the first failure the display
     kept to itself (a frame that could not be written). */
  int (*close)(void* display, char* error, size_t error_size);
};

typedef const struct DisplayModule* DisplayModuleEntry(void);

#ifdef __cplusplus
}
#endif
