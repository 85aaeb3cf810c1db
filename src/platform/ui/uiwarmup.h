// What the first form of a process would otherwise pay for when the user
// asks for it, begun early on a thread of its own: the font configuration
// with the design fonts' files (through a font map of that thread's own;
// the configuration, its caches and the files are then read for the whole
// process; the font map itself goes to the first thread that lays out
// text). Nothing the forms see changes: they find the work done, or do it
// themselves as before when they come first.
#pragma once

typedef struct _PangoContext PangoContext;
typedef struct _FcConfig FcConfig;

namespace qz {

// The warm-up is owned by the program that starts it: the object starts
// its thread (once per process: later objects do nothing) and joins it when it goes, before anything the
// thread uses is torn down. A program starts it after it has set its environment (the font library reads the
// environment on that thread; changing it while another thread reads it can make that thread read freed
// memory) and before it loads libraries and builds forms. Libraries never start it.
class TUiWarmUp {
 public:
  // The design font is loaded in the character set of the code page the
  // forms will show (the interface's; the process's when not given): a
  // face a form never uses would only take memory.
  explicit TUiWarmUp(int codePage = 0);
  ~TUiWarmUp();
  TUiWarmUp(const TUiWarmUp&) = delete;
  TUiWarmUp& operator=(const TUiWarmUp&) = delete;

 private:
  bool owner_ = false;
};
// Whether a warm-up has been started in this process.
bool UiWarmUpStarted();

// Called before the calling thread lays out text. The first thread to ask
// takes the warm-up's font map, with the design fonts loaded in it, as its
// own (waiting until they are loaded); a font map serves one thread, so
// other threads, and a process without a warm-up, keep one of their own
// (made once the warm-up has read the font configuration).
// Answers whether the calling thread lays out text with the warm-up's fonts.
bool TakeWarmUpFonts();

// The process's font configuration as the font library would read it at
// its first use (the file the environment names, or the system's, with
// the user's files it includes), without the descriptions of the library's
// template files that its own start reads besides (for listing tools, not
// for matching). Null where anything is unusual (no file, no cache folder,
// no font folder): the library's own start deals with that as it always
// does. The caller owns the answer.
FcConfig* ReadFontConfiguration();

// The rendering every text is laid out with (grey antialiasing, full
// hinting, hinted metrics). A font map keeps its fonts per rendering: the
// warm-up's fonts serve the forms because they are loaded with this one.
void SetTextRendering(PangoContext* context);

}  // namespace qz
