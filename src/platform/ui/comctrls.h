// Animation control: plays one of the platform's standard clips (find,
// copy, delete ...) frame by frame; headless, frames advance on request.
#pragma once
#include "platform/ui/stdctrls.h"

namespace qz {

enum TCommonAVI {
  aviNone,
  aviFindFolder,
  aviFindFile,
  aviFindComputer,
  aviCopyFiles,
  aviCopyFile,
  aviRecycleFile,
  aviEmptyRecycle,
  aviDeleteFile
};
const TEnumType& CommonAVIType();

class TAnimate : public TWinControl {
  QZ_CLASS(TAnimate)
 public:
  explicit TAnimate(TComponent* owner);

  TCommonAVI CommonAVI() const { return commonAVI_; }
  // Opens that clip (OnOpen); aviNone closes.
  void SetCommonAVI(TCommonAVI a);
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& f);
  bool Open() const { return commonAVI_ != aviNone || !fileName_.empty(); }
  bool Active() const { return active_; }
  void SetActive(bool v);
  bool Center() const { return center_; }
  void SetCenter(bool v) { center_ = v; }
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v) { transparent_ = v; }
  int Repetitions() const { return repetitions_; }
  void SetRepetitions(int n) { repetitions_ = std::max(0, n); }
  int StartFrame() const { return startFrame_; }
  void SetStartFrame(int f) { startFrame_ = f; }
  int StopFrame() const { return stopFrame_; }
  void SetStopFrame(int f) { stopFrame_ = f; }
  int FrameCount() const;
  int FrameWidth() const;
  int FrameHeight() const;
  int CurrentFrame() const { return frame_; }

  void Play(int fromFrame, int toFrame, int count);
  void Stop();
  void Seek(int frame);
  // One step of the clip (what a timer would do); stops after the last
  // repetition.
  void NextFrame();
  void Paint(TCanvas& canvas) override;

  TNotifyEvent OnOpen;
  TNotifyEvent OnClose;
  TNotifyEvent OnStart;
  TNotifyEvent OnStop;

 private:
  TCommonAVI commonAVI_ = aviNone;
  std::string fileName_;
  bool active_ = false;
  bool center_ = true;
  bool transparent_ = true;
  int repetitions_ = 0;
  int startFrame_ = 1;
  int stopFrame_ = 0;
  int frame_ = 1;
  int playsLeft_ = 0;
};

}  // namespace qz
