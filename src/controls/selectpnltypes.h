// The value model of the selection panel: its enumerations, whose names and
// order are stored with forms and condition schemes.
#pragma once
#include "platform/ui/classinfo.h"

namespace qz {

enum TSelectStyle { sp_Range, sp_Discrete, sp_UserChoice };
enum TValueType { vt_String, vt_Number, vt_Date, vt_Time, vt_Float, vt_OtherMask };
enum TDateType { dt_NoneCare, dt_YYYYMMDD, dt_MMDDYYYY, dt_DDMMYYYY, dt_YYMMDD, dt_YYYMMDD };
enum TCheckDuplicate { cd_None, cd_CheckCase, cd_CaseInsensitive };

const TEnumType& SelectStyleType();
const TEnumType& ValueTypeType();
const TEnumType& DateTypeType();
const TEnumType& CheckDuplicateType();

}  // namespace qz
