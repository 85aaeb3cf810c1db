// TQZForm: the base of every form of the library. It adapts a form to the
// user's language and code page when it is created and shown: input-method
// names cleared, fonts switched for the English interface, greyed images
// added to single-image button glyphs, captions converted, texts loaded from
// the language files of its class chain.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "language/codeconverter.h"
#include "language/langcontroller.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"

namespace qz {

class TQZForm : public TForm {
  QZ_CLASS(TQZForm)
 public:
  explicit TQZForm(TComponent* owner);

  // Virtual operations added by this class, in slot order.
  // Loads the language files of Target's class (and its ancestors down to
  // this class library's form class, the most basic first) onto Target.
  virtual void LoadLanguage(TComponent* Target, bool WithAncestors);
  // The same, but this base class's own file is not loaded.
  virtual void LoadDerivedLanguage(TComponent* Target, bool WithAncestors);

  // Published handlers (OnCreate, OnShow).
  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);

  // Components made onto the form after it was created (a page built the
  // first time it is needed), adapted as the others were: as FormCreate
  // did, then given the texts of the language files the form read last
  // and converted, in the order the form had both.
  virtual void AdoptComponents(const std::vector<TComponent*>& Made);

  // The whole-form code-page conversion, at most once per form.
  void ConvertForm();
  TModalResult ShowMsg(const std::string& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons);
  std::string GetSysCodePage() const;
  std::string GetUICodePage() const;  // "437": English interface
  uint8_t GetConvertMode() const;
  uint8_t GetConvertMode2() const;
  void Translate(bool WithAncestors);
  // Text := Key of the language file Section + ".Lng", or Default (first
  // passed through the display conversion when Convert).
  void GetLangText(const std::string& Section, const std::string& Key, std::string& Text, bool Convert,
                   const std::string& Default);

  // Widens a one-image glyph to two: the picture, then its embossed grey image.
  static void AddDisabledGlyph(TBitmap& Bitmap);
  // The embossed grey image of a picture (its transparent colour is the
  // background): shadow where the shape is, highlight one pixel down-right.
  static std::unique_ptr<TBitmap> MakeDisabledGlyph(TBitmap& Bitmap);

  // The sections LoadLanguage (or, with derivedOnly, LoadDerivedLanguage)
  // walks for Target, in loading order.
  std::vector<std::string> LanguageSections(const TComponent* Target, bool WithAncestors,
                                            bool derivedOnly) const;

  // FormCreate has adapted the form's components.
  bool Created() const { return created_; }
  bool Converted() const { return converted_; }
  bool TranslateOnShow() const { return translateOnShow_; }
  void SetTranslateOnShow(bool v) { translateOnShow_ = v; }

  // Published fields.
  TCodeConverter* QzConverter = nullptr;
  TQzLangController* LangController = nullptr;

 private:
  void LoadSections(TComponent* Target, const std::vector<std::string>& sections);
  // Each present section file in turn, read through `read` while `alive` holds
  // (the text code page set first); a file that cannot be read is passed over.
  void ReadSectionFiles(const std::vector<std::string>& sections, const std::function<bool()>& alive,
                        const std::function<void()>& read);
  void AddDisabledImages(TComponent* c);
  // FormCreate's part for one component.
  void AdaptComponent(TComponent* c, bool english);

  bool created_ = false;
  bool converted_ = false;
  bool translateOnShow_ = true;
  // The language sections last read onto the whole form, the code page the
  // texts came in, and whether the form was converted by then.
  std::vector<std::string> formSections_;
  int formSectionsCodePage_ = 936;
  bool formSectionsAfterConvert_ = false;
};

}  // namespace qz
