/*
 * Registers the class records of this module's glyph buttons, glyph check boxes, labelled edits,
 * label and page control in one call, so each can be found by name.
 */
#include "controls/controlsinit.h"

#include "controls/btchkbox.h"
#include "controls/dblabel.h"
#include "controls/extpage.h"
#include "controls/f2button.h"
#include "controls/gspdbtn.h"
#include "controls/qzedit.h"
#include "controls/qzradiogroup.h"
#include "controls/qzspin.h"
#include "controls/selectpnl.h"

namespace qz {

void RegisterControlClasses() {
  RegisterClasses({TGSpeedButton::StaticClass(), TF2Button::StaticClass(), TBitCheckBox::StaticClass(),
                   TWexCheckBox::StaticClass(), TQzEdit::StaticClass(), TQzDBEdit::StaticClass(),
                   TQzBtnDBEdit::StaticClass(), TDBLabel::StaticClass(), TQzSpinEdit::StaticClass(),
                   TQzRadioButton::StaticClass(), TQzGroupButton::StaticClass(), TQzRadioGroup::StaticClass(),
                   TExtPageControl::StaticClass()});
  // The selection panel's classes are registered after these, through the panel's own registration
  // function.
  RegisterSelectPanelClasses();
}

}  // namespace qz
