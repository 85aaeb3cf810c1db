/*
 * Registers TAnimate's published properties and events, and runs its play state: which clip is
 * open, the frame range, stepping and painting. A standard clip and a file name exclude each
 * other: choosing a clip clears the name, and a non-empty name sets the clip to aviNone.
 * SetActive, Play and Stop start and end a run, NextFrame advances it, and Paint draws the current
 * frame.
 */
#include "platform/ui/comctrls.h"

#include <algorithm>

namespace qz {

const TEnumType& CommonAVIType() {
  // The names are in TCommonAVI's order, since the property maps value i to Values[i].
  static const TEnumType t{"TCommonAVI",
                           {"aviNone", "aviFindFolder", "aviFindFile", "aviFindComputer", "aviCopyFiles",
                            "aviCopyFile", "aviRecycleFile", "aviEmptyRecycle", "aviDeleteFile"}};
  return t;
}

namespace {
void RegAnimate(TClassInfo& ci) {
  TClassBuilder<TAnimate>(ci)
      .Enum("CommonAVI", &TAnimate::CommonAVI, &TAnimate::SetCommonAVI, CommonAVIType())
      .Str("FileName", &TAnimate::FileName, &TAnimate::SetFileName)
      .Bool("Active", &TAnimate::Active, &TAnimate::SetActive)
      .Bool("Center", &TAnimate::Center, &TAnimate::SetCenter)
      .Bool("Transparent", &TAnimate::Transparent, &TAnimate::SetTransparent)
      .Int("Repetitions", &TAnimate::Repetitions, &TAnimate::SetRepetitions)
      .Int("StartFrame", &TAnimate::StartFrame, &TAnimate::SetStartFrame, "Smallint")
      .Int("StopFrame", &TAnimate::StopFrame, &TAnimate::SetStopFrame, "Smallint")
      .Event("OnOpen", &TAnimate::OnOpen)
      .Event("OnClose", &TAnimate::OnClose)
      .Event("OnStart", &TAnimate::OnStart)
      .Event("OnStop", &TAnimate::OnStop)
      .Factory();
}
// Frames and frame size of the standard clips.
struct Clip {
  int frames, width, height;
};
// Frame count and frame size come from this table; the find clips fall to the default case.
Clip ClipOf(TCommonAVI a) {
  switch (a) {
    case aviNone:
      return {0, 0, 0};
    case aviCopyFiles:
    case aviCopyFile:
      return {20, 272, 60};
    case aviEmptyRecycle:
    case aviRecycleFile:
    case aviDeleteFile:
      return {24, 272, 60};
    default:
      return {8, 48, 50};
  }
}
}  // namespace

QZ_IMPLEMENT_CLASS(TAnimate, TWinControl, RegAnimate)

TAnimate::TAnimate(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 100, 80);
  SetParentColor(true);
}

int TAnimate::FrameCount() const {
  // A file is not read, so it counts as one frame.
  return commonAVI_ != aviNone ? ClipOf(commonAVI_).frames : fileName_.empty() ? 0 : 1;
}
int TAnimate::FrameWidth() const {
  return ClipOf(commonAVI_).width;
}
int TAnimate::FrameHeight() const {
  return ClipOf(commonAVI_).height;
}

void TAnimate::SetCommonAVI(TCommonAVI a) {
  if (a == commonAVI_) return;
  SetActive(false);
  // Taken before the change so that OnClose fires only when an open clip is closed.
  bool wasOpen = Open();
  commonAVI_ = a;
  if (a != aviNone) fileName_.clear();
  frame_ = 1;
  // The stop frame resets to the whole new clip, e.g. 20 for aviCopyFile.
  stopFrame_ = FrameCount();
  if (Open())
    OnOpen(this);
  else if (wasOpen)
    OnClose(this);
  Invalidate();
}

void TAnimate::SetFileName(const std::string& f) {
  SetActive(false);
  fileName_ = f;
  if (!f.empty()) {
    commonAVI_ = aviNone;
    OnOpen(this);
  }
  Invalidate();
}

void TAnimate::SetActive(bool v) {
  if (v == active_) return;
  if (v) {
    if (!Open()) return;
    // A stop frame of 0 means the last frame.
    Play(startFrame_, stopFrame_ > 0 ? stopFrame_ : FrameCount(), repetitions_);
  } else {
    Stop();
  }
}

void TAnimate::Play(int fromFrame, int toFrame, int count) {
  if (!Open()) return;
  // With 8 frames, Play(0, 50, n) runs frames 1 to 8; the stop frame is never below the start
  // frame.
  startFrame_ = std::clamp(fromFrame, 1, std::max(1, FrameCount()));
  stopFrame_ = std::clamp(toFrame, startFrame_, std::max(1, FrameCount()));
  frame_ = startFrame_;
  playsLeft_ = count;  // 0: for ever
  active_ = true;
  OnStart(this);
  Invalidate();
}

void TAnimate::Stop() {
  if (!active_) return;
  active_ = false;
  OnStop(this);
  Invalidate();
}

void TAnimate::Seek(int frame) {
  Stop();
  frame_ = std::clamp(frame, 1, std::max(1, FrameCount()));
  Invalidate();
}

// With count 2, the first pass ends by dropping playsLeft_ to 1 and restarting, and the second
// pass ends in Stop; 0 loops without end.
void TAnimate::NextFrame() {
  if (!active_) return;
  if (frame_ < stopFrame_) {
    ++frame_;
  } else if (playsLeft_ == 1) {
    Stop();
    return;
  } else {
    if (playsLeft_ > 1) --playsLeft_;
    frame_ = startFrame_;
  }
  Invalidate();
}

void TAnimate::Paint(TCanvas& canvas) {
  if (!Open()) return;
  // At least 32 pixels per side, so a file clip (size 0) still shows, but never more than the
  // control.
  int w = std::min(Width(), std::max(FrameWidth(), 32)), h = std::min(Height(), std::max(FrameHeight(), 32));
  int x = center_ ? (Width() - w) / 2 : 0, y = center_ ? (Height() - h) / 2 : 0;
  // A folder and a page moving across: the standard clips' picture, drawn simply.
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clYellow);
  canvas.Pen().SetColor(clBlack);
  canvas.Rectangle(x + 2, y + h / 3, x + 2 + w / 4, y + h - 4);
  canvas.Rectangle(x + w - 2 - w / 4, y + h / 3, x + w - 2, y + h - 4);
  int frames = std::max(1, FrameCount());
  // The page moves across the gap between the two folders, one step per frame.
  int px = x + 2 + w / 4 + (w / 2 - w / 8) * (frame_ - 1) / frames;
  canvas.Brush().SetColor(clWhite);
  canvas.Rectangle(px, y + h / 4, px + w / 8, y + h / 4 + h / 3);
}

}  // namespace qz
