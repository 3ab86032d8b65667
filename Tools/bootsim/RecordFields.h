// The boot record's fields by the names bootsim record shows and sets:
// signal, count, hid, hid_started and SET.FIELD paths with SET one of
// working, current, pre and FIELD one of startup, cfg, paf, patch.
#pragma once

#include <string>

#include <Records/FlashRec.h>

namespace bootsim {

// The record's fields, one "KEY=VALUE" a line, each indented by two spaces;
// unprintable path bytes as \xNN.
std::string FormatRecordFields(const FlashRec &record);

// Sets the field KEY=VALUE names; false with *error set for an unknown key,
// a number that is not a 32-bit word or a path longer than 63 characters.
bool SetRecordField(const std::string &assignment, FlashRec *record, std::string *error);

// Why a copy FlashRecRead refused is invalid: "erased", "all zero" or the
// CRC mismatch.
std::string InvalidRecordReason(const FlashRec &record);

}  // namespace bootsim
