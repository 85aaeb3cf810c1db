#include "forms/qzform.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "platform/sys/system.h"
#include "platform/ui/graphics.h"
#include "platform/ui/rtti.h"

namespace qz {

static void RegisterQZFormProps(TClassInfo& ci) {
  TClassBuilder<TQZForm>(ci)
      .Obj(
          "QzConverter", [](TQZForm& f) { return f.QzConverter; }, "TCodeConverter")
      .Obj(
          "LangController", [](TQZForm& f) { return f.LangController; }, "TQzLangController")
      .Method<TNotifyEvent, &TQZForm::FormCreate>("FormCreate")
      .Method<TNotifyEvent, &TQZForm::FormShow>("FormShow")
      .Factory();
}

QZ_IMPLEMENT_CLASS(TQZForm, TForm, RegisterQZFormProps)

TQZForm::TQZForm(TComponent* owner) : TForm(owner) {
  SetBounds(Left(), Top(), 400, 191);
  SetCaption("QZForm");
  SetColor(clBtnFace);
  Font()->SetName("宋体");
  Font()->SetHeight(kFormFontHeight);
  SetKeyPreview(true);
  SetPosition(poScreenCenter);
  SetScaled(false);
  SetShowHint(true);

  // Nothing the form does before it shows needs a text's size: its controls
  // measure once, when it is first shown (or converted). The first form of a
  // process is so built and started while the design font is still loading.
  HoldMeasuring();
  QzConverter = new TCodeConverter(this);
  QzConverter->SetName("QzConverter");
  QzConverter->SetDesignType(dtClient);
  LangController = new TQzLangController(this);
  LangController->SetName("LangController");

  OnCreate = TNotifyEvent::Bind<&TQZForm::FormCreate>(this);
  OnShow = TNotifyEvent::Bind<&TQZForm::FormShow>(this);
}

// ---- creation ---------------------------------------------------------------

namespace {

// A part of a composite control: its published object property of that
// name, else the component of that name it owns.
TComponent* SubComponent(TComponent* c, const char* name) {
  if (auto* o = dynamic_cast<TComponent*>(GetObjectPropByName(c, name))) return o;
  return c->FindComponent(name);
}

// The buttons whose glyph gets a disabled image, by the component's class;
// the first class that matches decides. Found by class name, so this form
// does not depend on the controls' headers.
std::vector<TComponent*> GlyphButtons(TComponent* c) {
  // Which of the cases a class is, worked out once per class (its chain
  // of ancestors never changes once registered).
  enum TKind { kNone, kBtnDBEdit, kBtnDBCombo, kItself, kSelectPanel };
  static std::mutex mutex;
  static std::unordered_map<const TClassInfo*, TKind> kinds;
  const TClassInfo* cls = c->ClassType();
  TKind kind;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = kinds.find(cls);
    if (it != kinds.end()) {
      kind = it->second;
    } else {
      kind = c->InheritsFrom("TQzBtnDBEdit")    ? kBtnDBEdit
             : c->InheritsFrom("TQzBtnDBCombo") ? kBtnDBCombo
             : c->InheritsFrom("TSpeedButton")  ? kItself  // TGSpeedButton, TF2Button too
             : c->InheritsFrom("TBitBtn")       ? kItself
             : c->InheritsFrom("TSelectPanel")  ? kSelectPanel
                                                : kNone;
      kinds.emplace(cls, kind);
    }
  }
  switch (kind) {
    case kBtnDBEdit:
      return {SubComponent(c, "F2Button")};
    case kBtnDBCombo:
      return {SubComponent(c, "Button")};
    case kItself:
      return {c};
    case kSelectPanel:
      return {SubComponent(c, "btnBegin"), SubComponent(c, "btnFinal"), SubComponent(c, "btnList")};
    case kNone:
      break;
  }
  return {};
}

}  // namespace

void TQZForm::AddDisabledImages(TComponent* c) {
  for (TComponent* button : GlyphButtons(c)) {
    if (!button || !HasProperty(button, "Glyph") || !HasProperty(button, "NumGlyphs")) continue;
    auto* glyph = dynamic_cast<TBitmap*>(GetObjectPropByName(button, "Glyph"));
    if (!glyph || glyph->Empty() || GetOrdPropByName(button, "NumGlyphs") != 1) continue;
    AddDisabledGlyph(*glyph);
    SetOrdPropByName(button, "NumGlyphs", 2);
  }
}

void TQZForm::FormCreate(TObject*) {
  converted_ = false;
  translateOnShow_ = true;
  const bool english = GetUICodePage() == "437";
  // The form's own font too: a page that takes the form's font when it is
  // first shown (the system page) hands it to controls whose font came from
  // their parent, and those would fall back to the design font.
  if (english) {
    Font()->SetCharset(134);
    Font()->SetName("Tahoma");
  }
  created_ = true;
  TWeakRef<TQZForm> self(this);
  for (int i = 0; self && i < ComponentCount(); ++i) AdaptComponent(Components(i), english);
}

void TQZForm::AdaptComponent(TComponent* c, bool english) {
  // No input method is forced on any control.
  if (HasProperty(c, "ImeName")) SetStrPropByName(c, "ImeName", "");
  if (english && HasProperty(c, "Font")) {
    SetPropValueByPath(c, "Font.Charset", Variant(134));
    SetPropValueByPath(c, "Font.Name", Variant("Tahoma"));
  }
  AddDisabledImages(c);
}

void TQZForm::AdoptComponents(const std::vector<TComponent*>& Made) {
  // Before FormCreate every component is adapted with the rest.
  if (!created_ || Made.empty()) return;
  const bool english = GetUICodePage() == "437";
  TWeakRef<TQZForm> self(this);
  std::vector<TWeakRef<TComponent>> made(Made.begin(), Made.end());
  for (const TWeakRef<TComponent>& c : made)
    if (self && c) AdaptComponent(c.Get(), english);
  if (!self) return;
  std::vector<TComponent*> alive;
  for (const TWeakRef<TComponent>& c : made)
    if (c) alive.push_back(c.Get());
  auto translate = [&] {
    if (formSections_.empty()) return;
    LangController->SetTextCodePage(formSectionsCodePage_);
    ReadSectionFiles(
        formSections_, [&] { return bool(self); }, [&] { LangController->ReadComponents(alive); });
  };
  // Texts read before the conversion are converted with the form's; read
  // after it, they came in the interface's code page.
  if (converted_ && formSectionsAfterConvert_) {
    QzConverter->ConvertComponents(this, alive);
    translate();
  } else {
    translate();
    if (self && converted_) QzConverter->ConvertComponents(this, alive);
  }
}

// ---- disabled glyphs ---------------------------------------------------------

namespace {

// The embossed grey image of a picture's pixels (w x h, row by row) whose
// background is colour t, written row by row into out (stride pixels from
// one row to the next).
void DrawDisabledPixels(const int32_t* pixels, int w, int h, int32_t t, int32_t* out, size_t stride) {
  if (w <= 0 || h <= 0) return;
  // The background as a mask with a border of one pixel that is never
  // background (beyond the border counts as the pixel itself).
  const size_t pw = size_t(w) + 2;
  std::vector<uint8_t> back(pw * (size_t(h) + 2), 0);
  for (int y = 0; y < h; ++y) {
    const int32_t* row = pixels + size_t(y) * w;
    uint8_t* to = back.data() + (size_t(y) + 1) * pw + 1;
    for (int x = 0; x < w; ++x) to[x] = row[x] == t;
  }
  // Shape mask: dark pixels, and any pixel next to the background; with a
  // border of one pixel outside the shape above and to the left.
  std::vector<uint8_t> shape(pw * (size_t(h) + 1), 0);
  for (int y = 0; y < h; ++y) {
    const int32_t* row = pixels + size_t(y) * w;
    const uint8_t* b = back.data() + (size_t(y) + 1) * pw + 1;
    uint8_t* to = shape.data() + (size_t(y) + 1) * pw + 1;
    const ptrdiff_t up = -ptrdiff_t(pw), down = ptrdiff_t(pw);
    for (int x = 0; x < w; ++x) {
      const uint32_t rgb = uint32_t(row[x]);
      const bool dark = GetRValue(rgb) + GetGValue(rgb) + GetBValue(rgb) < 384;
      const bool edge = b[x + up] | b[x + down] | b[x - 1] | b[x + 1];
      to[x] = !b[x] && (dark || edge);
    }
  }

  // Button face, the mask in highlight one pixel down-right, then in shadow
  // in place (the shadow wins where both fall).
  const int32_t face = int32_t(ColorToRGB(clBtnFace));
  const int32_t highlight = int32_t(ColorToRGB(clBtnHighlight));
  const int32_t shadow = int32_t(ColorToRGB(clBtnShadow));
  for (int y = 0; y < h; ++y) {
    const uint8_t* here = shape.data() + (size_t(y) + 1) * pw + 1;
    const uint8_t* upLeft = here - pw - 1;
    int32_t* to = out + size_t(y) * stride;
    for (int x = 0; x < w; ++x) to[x] = here[x] ? shadow : upLeft[x] ? highlight : face;
  }
}

std::vector<int32_t> DisabledPixels(const std::vector<int32_t>& pixels, int w, int h, int32_t t) {
  std::vector<int32_t> out(size_t(std::max(w, 0)) * size_t(std::max(h, 0)));
  DrawDisabledPixels(pixels.data(), w, h, t, out.data(), size_t(std::max(w, 0)));
  return out;
}

}  // namespace

std::unique_ptr<TBitmap> TQZForm::MakeDisabledGlyph(TBitmap& Bitmap) {
  Bitmap.SetPixelFormat(pf24bit);
  const int w = Bitmap.Width(), h = Bitmap.Height();
  auto result = std::make_unique<TBitmap>(w, h);
  result->SetPixelFormat(pf24bit);
  result->SetPixels(DisabledPixels(Bitmap.Pixels(), w, h, int32_t(ColorToRGB(Bitmap.TransparentColor()))));
  return result;
}

namespace {

// What a widened glyph depends on: the picture and the colours the grey
// image is drawn from.
struct TWidenedKey {
  int width = 0, height = 0;
  int32_t transparent = 0, face = 0, highlight = 0, shadow = 0;
  std::vector<int32_t> pixels;
  bool operator==(const TWidenedKey&) const = default;
};
struct TWidenedKeyHash {
  size_t operator()(const TWidenedKey& k) const {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint32_t v) { h = (h ^ v) * 1099511628211ull; };
    for (int32_t v : {k.width, k.height, k.transparent, k.face, k.highlight, k.shadow}) mix(uint32_t(v));
    for (int32_t v : k.pixels) mix(uint32_t(v));
    return size_t(h);
  }
};

// The glyph and its disabled face side by side.
std::shared_ptr<const TBitmap> Widened(const TWidenedKey& k) {
  const int w = k.width, h = k.height;
  const std::vector<int32_t>& enabled = k.pixels;
  std::vector<int32_t> both(enabled.size() * 2);
  for (int y = 0; y < h; ++y)
    std::copy_n(enabled.begin() + ptrdiff_t(y) * w, w, both.begin() + ptrdiff_t(y) * 2 * w);
  if (w > 0) DrawDisabledPixels(enabled.data(), w, h, k.transparent, both.data() + w, size_t(2) * w);
  auto result = std::make_shared<TBitmap>(2 * w, h);
  result->SetPixels(both);
  return result;
}

}  // namespace

void TQZForm::AddDisabledGlyph(TBitmap& Bitmap) {
  Bitmap.SetPixelFormat(pf24bit);
  TWidenedKey key;
  key.width = Bitmap.Width();
  key.height = Bitmap.Height();
  key.transparent = int32_t(ColorToRGB(Bitmap.TransparentColor()));
  key.face = int32_t(ColorToRGB(clBtnFace));
  key.highlight = int32_t(ColorToRGB(clBtnHighlight));
  key.shadow = int32_t(ColorToRGB(clBtnShadow));
  // Every form widens the same few pictures: each is worked out once. The
  // key holds everything the result is made of, so a kept result is always
  // the one the picture would give; the store is emptied when it grows
  // past a bound (distinct pictures, not forms, fill it). A picture that
  // shares its pixels with the glyph library's copy (the usual case) is
  // found by those pixels' surface, which nobody writes while it is
  // shared; the entry keeps a copy, so the surface is not freed and its
  // address not reused while the entry is there.
  struct TBySurface {
    std::shared_ptr<const TBitmap> kept, result;
  };
  static std::mutex mutex;
  static std::unordered_map<TWidenedKey, std::shared_ptr<const TBitmap>, TWidenedKeyHash> widened;
  static std::map<std::tuple<const void*, int, int, int32_t, int32_t, int32_t, int32_t>, TBySurface>
      bySurface;
  constexpr size_t kMaxWidened = 256;
  const void* surface = Bitmap.SharedSurface();
  const auto surfaceKey =
      std::make_tuple(surface, key.width, key.height, key.transparent, key.face, key.highlight, key.shadow);
  std::shared_ptr<const TBitmap> result;
  if (surface) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = bySurface.find(surfaceKey);
    if (it != bySurface.end()) result = it->second.result;
  }
  if (!result) {
    key.pixels = Bitmap.Pixels();
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = widened.find(key);
      if (it != widened.end()) result = it->second;
    }
    if (!result) {
      result = Widened(key);
      std::lock_guard<std::mutex> lock(mutex);
      if (widened.size() >= kMaxWidened) widened.clear();
      widened.emplace(std::move(key), result);
    }
    if (surface) {
      auto kept = std::make_shared<TBitmap>();
      kept->CopyPixels(Bitmap);
      std::lock_guard<std::mutex> lock(mutex);
      if (bySurface.size() >= kMaxWidened) bySurface.clear();
      bySurface[surfaceKey] = TBySurface{std::move(kept), result};
    }
  }
  Bitmap.CopyPixels(*result);
  Bitmap.Changed();
}

// ---- showing and language ----------------------------------------------------

void TQZForm::FormShow(TObject*) {
  if (translateOnShow_) Translate(true);
}

void TQZForm::Translate(bool WithAncestors) {
  LoadLanguage(this, WithAncestors);
}

std::vector<std::string> TQZForm::LanguageSections(const TComponent* Target, bool WithAncestors,
                                                   bool derivedOnly) const {
  std::vector<std::string> names;
  if (!Target) return names;
  if (!WithAncestors) return {Target->ClassName()};
  // Up to, not including, the class library's own classes (and this class
  // too for the derived walk).
  for (const TClassInfo* ci = Target->ClassType(); ci; ci = ci->Parent()) {
    if (ci == TForm::StaticClass() || ci == TCustomForm::StaticClass() || ci == TComponent::StaticClass())
      break;
    if (derivedOnly && ci == TQZForm::StaticClass()) break;
    names.push_back(ci->Name());
  }
  std::reverse(names.begin(), names.end());
  return names;
}

void TQZForm::LoadSections(TComponent* Target, const std::vector<std::string>& sections) {
  TWeakRef<TComponent> target(Target);
  // Texts in GB, which the form's conversion then takes to the interface;
  // a form already converted gets them in the interface's code page.
  const int codePage = converted_ ? TCodeConverter::ModeCodePage(GetConvertMode()) : 936;
  LangController->SetTextCodePage(codePage);
  if (Target == this) {
    formSections_ = sections;
    formSectionsCodePage_ = codePage;
    formSectionsAfterConvert_ = converted_;
  }
  ReadSectionFiles(
      sections, [&] { return bool(target); }, [&] { LangController->ReadComponent(Target); });
}

void TQZForm::ReadSectionFiles(const std::vector<std::string>& sections, const std::function<bool()>& alive,
                               const std::function<void()>& read) {
  for (const std::string& name : sections) {
    if (!alive()) return;
    LangController->SetLangPackageName(name);
    if (!FileExists(LangController->FileName())) continue;
    try {
      LangController->SetActive(true);
      read();
    } catch (const LanguageControllerError&) {
      // A file that cannot be read leaves the texts as they are.
    }
  }
}

void TQZForm::LoadLanguage(TComponent* Target, bool WithAncestors) {
  LoadSections(Target, LanguageSections(Target, WithAncestors, false));
}

void TQZForm::LoadDerivedLanguage(TComponent* Target, bool WithAncestors) {
  LoadSections(Target, LanguageSections(Target, WithAncestors, true));
}

void TQZForm::GetLangText(const std::string& Section, const std::string& Key, std::string& Text, bool Convert,
                          const std::string& Default) {
  const std::string def = Convert ? QzConverter->TextToDisplay(Variant(Default)).AsString() : Default;
  ReadLangText(LangController->DesignType(), Section, Key, Text, def);
}

// ---- converter services ------------------------------------------------------

void TQZForm::ConvertForm() {
  if (converted_) return;
  QzConverter->ConvertFormTexts(this);
  converted_ = true;
}

TModalResult TQZForm::ShowMsg(const std::string& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
  return QzConverter->ShowMessageBox(Text, DlgType, Buttons);
}

std::string TQZForm::GetSysCodePage() const {
  return QzConverter->SystemCodePage();
}
std::string TQZForm::GetUICodePage() const {
  return QzConverter->UICodePage();
}
uint8_t TQZForm::GetConvertMode() const {
  return QzConverter->UIConvertMode();
}
uint8_t TQZForm::GetConvertMode2() const {
  return QzConverter->DBConvertMode();
}

}  // namespace qz
