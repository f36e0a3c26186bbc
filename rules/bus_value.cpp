/*
 * Defines bus values: numbers read from a bit field of a received message. SaveSettings reads the
 * field's place, type and scale. AttachVariable links matching values to a message record, and
 * UpdateVariables hands each received payload to them. Extract gathers the field's bits, turns the
 * not-available patterns into N2kDoubleNA, sign-extends signed types and scales the result. Check
 * makes a value not available once current_value no longer reports fresh. A binary value also
 * registers a switch condition that depends on it.
 */
#include "rules/bus_value.h"

#include "core/config.h"
#include "core/console.h"
#include "core/utils.h"
#include "rules/conditions.h"
#include "rules/variable_list.h"

namespace {

struct tDataTypeName {
  std::string_view name;
  tDataType type;
};
constexpr tDataTypeName datatype_list[] = {{"uint", uint_type},
                                           {"sint", sint_type},
                                           {"ufloat", ufloat_type},
                                           {"sfloat", sfloat_type},
                                           {"binary", binary_type}};

// The widths whose all-ones (unsigned) or largest positive (signed) value means "not available".
bool HasUnsignedNA(int nbits) {
  switch (nbits) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 12:
    case 16:
    case 24:
    case 32:
    case 48:
    case 64:
      return true;
    default:
      return false;
  }
}
bool HasSignedNA(int nbits) { return nbits == 8 || nbits == 16 || nbits == 24 || nbits == 32; }

// Shifting a 64-bit one by 64 is undefined, so a width of 64 takes the full mask. AllOnes(7) is
// 0x7F, the largest 8-bit signed value.
uint64_t AllOnes(int nbits) { return nbits >= 64 ? ~uint64_t{0} : (uint64_t{1} << nbits) - 1; }

}  // namespace

tDataType ParseDataType(const std::string& text) {
  for (const tDataTypeName& d : datatype_list) {
    if (d.name == text) return d.type;
  }
  // Any text not in the table, empty included, is a bitfield.
  return bitfield_type;
}

bool tPGNVariable::SaveSettings(tXML_settings* settings) {
  name = settings->Get("key", true);
  dformat = settings->Get("dformat", false);
  PGN = Safe_stoul(settings->Get("pgn", true));
  source_device = static_cast<uint32_t>(Safe_stoul(settings->Get("devid", false)));
  hexfp = settings->Get("fpx", true);
  const int bits = Safe_stoi(settings->Get("nbits", true));
  const int first = Safe_stoi(settings->Get("offset", true));
  const std::string tag = settings->Get("tag", false);
  // The tag's second character picks the side: anything other than '0' there selects the bridge
  // side. A tag shorter than two characters is local.
  filter_side = tag.size() > 1 && tag[1] != '0' ? bridge_side : local_side;
  data_type = ParseDataType(settings->Get("dtype", true));
  // Empty, 0 or no finite number: unscaled.
  if (!ParseFiniteNumber(settings->Get("scale", false), scale) || scale == 0) scale = 1.0;
  signed_value = data_type == sint_type || data_type == sfloat_type;
  if (!settings->OK()) return false;
  // A field must lie inside the largest payload and fit a 64-bit number.
  if (bits < 1 || bits > 64 || first < 0 || first + bits > tN2kMsg::MaxDataLen * 8) {
    PrintLine("N2K:  Bus value " + name + " has no usable field: offset " + std::to_string(first) + " nbits " +
              std::to_string(bits));
    return false;
  }
  nbits = static_cast<uint16_t>(bits);
  offset = static_cast<uint16_t>(first);
  // Bus values go silent with their sender: each pass looks at their age.
  check_periodically = true;
  PrintLine("N2K:  Adding bus value entry for PGN " + std::to_string(PGN) + " named " + name);
  return true;
}

void tPGNVariable::RegisterCompanions(tVariableList& list) {
  list.Register_PGNVariable(this);
  // Only binary values get a companion condition, which is added as this value's dependent before
  // the list takes ownership of it.
  if (data_type != binary_type) return;
  PrintLine("N2K:  Adding condition for bus value switch");
  auto condition = std::make_unique<tSwitchCondition>(this);
  AddDependent(condition.get());
  list.Register_Condition(std::move(condition));
}

double tPGNVariable::Extract(const uint8_t* data, int datalen) const {
  if (datalen < BytesNeeded()) return N2kDoubleNA;  // a field the message does not carry is not a 0
  uint64_t raw = 0;
  // Bits are read from the highest down, so the bit at offset ends lowest in raw. Bit k sits in
  // byte k / 8 at position k % 8; for example, offset 10 reads bit 2 of byte 1.
  for (int bit = nbits - 1; bit >= 0; --bit) {
    const int k = offset + bit;
    raw = (raw << 1) | ((data[k / 8] >> (k % 8)) & 1u);
  }
  // A signed field equal to AllOnes(nbits - 1), such as 0x7FFF for 16 bits, is not available. An
  // unsigned field of all ones, such as 0xFF for 8 bits, is too.
  if (signed_value ? (HasSignedNA(nbits) && raw == AllOnes(nbits - 1))
                   : (HasUnsignedNA(nbits) && raw == AllOnes(nbits)))
    return N2kDoubleNA;
  if (data_type == binary_type) return raw != 0 ? 1 : 0;
  double number = static_cast<double>(raw);
  // Sign extension: an 8-bit raw 0xFE has its top bit set, and setting every bit above it gives
  // -2.
  if (signed_value && nbits < 64 && (raw >> (nbits - 1)) & 1u) {
    number = static_cast<double>(static_cast<int64_t>(raw | ~AllOnes(nbits)));
  } else if (signed_value && nbits == 64) {
    number = static_cast<double>(static_cast<int64_t>(raw));
  }
  return number * scale;
}

void tPGNVariable::UpdateValue(const uint8_t* data, int datalen) {
  uint32_t since = 0;
  // A sender of short messages would print at its own rate.
  if (datalen < BytesNeeded() && short_payloads.Count(since)) {
    PrintLine("N2K:  Data length error processing field " + name + " (" + std::to_string(since) + " since last told)");
  }
  // A short payload is still handed to Extract, which returns not available for it.
  const double result = Extract(data, datalen);
  current_value.Set(result);
  // current_value is renewed on every message, even when UpdateVariable is skipped for an
  // unchanged value, so a steady value does not expire.
  if (result != value) UpdateVariable(result);
}

void tPGNVariable::Check() {
  // A value that is already not available is not expired again, so the line prints once per
  // silence.
  if (!IsNA(value) && !current_value.Fresh()) {
    UpdateVariable(N2kDoubleNA);
    PrintLine("N2K:  PGN Variable " + name + " has expired");
  }
}

void tPGNVariable::TakeOver(const tBaseVariable& old) {
  // Freshness is carried over only from another bus value; the value itself is taken from a
  // variable of any kind.
  if (const auto* bus = dynamic_cast<const tPGNVariable*>(&old)) current_value = bus->current_value;
  UpdateVariable(old.value);
}

tVariableSetting AttachVariable(tBridgeSide side, tPGNRecord& record) {
  if (!VariableList) return no_variable;
  VariableList->ForEachPGNVariable([&](tPGNVariable& v) {
    if (v.filter_side != side || v.PGN != record.PGN) return;
    // A devid of 0 accepts any sender; otherwise the record's sender must match.
    if (v.source_device != 0 && v.source_device != record.Source_device) return;
    if (v.hexfp != record.hexfingerprint) return;
    PrintLine("N2K:  Attaching variable '" + v.name + "' to PGN " + std::to_string(record.PGN));
    // Each match is inserted at the front, so the record holds the values in the reverse of the
    // order they are visited.
    record.linked_variables.insert(record.linked_variables.begin(), &v);
  });
  return record.linked_variables.empty() ? no_variable : has_variable;
}

void UpdateVariables(tPGNRecord& record) {
  // Every linked value reads the same payload. A value attached to several records is updated by
  // each of them.
  for (tPGNVariable* v : record.linked_variables) v->UpdateValue(record.Data, record.DataLen);
}
