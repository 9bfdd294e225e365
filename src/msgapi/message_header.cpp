// The stored form of the message header: 238 bytes, the same in every kind of area.
#include "msgapi/message_area.h"
#include "platform/little_endian.h"

namespace zub {

namespace {

// Four 16-bit words in the order zone, net, node, point: 8 bytes.
void appendAddress(std::vector<uint8_t>& out, const MsgAddress& address) {
  appendU16(out, address.zone);
  appendU16(out, address.net);
  appendU16(out, address.node);
  appendU16(out, address.point);
}

// Date before time: 4 bytes.
void appendStamp(std::vector<uint8_t>& out, const DosStamp& stamp) {
  appendU16(out, stamp.date);
  appendU16(out, stamp.time);
}

}  // namespace

// The fixed parts take 202 bytes (4 + 144 of texts + 16 of addresses + 8 of stamps + 2 + 4 + 4 +
// 20). The total reaches 238 only when `replies` holds nine entries; the reserve only sets
// capacity.
std::vector<uint8_t> encodeMessageHeader(const MessageHeader& header) {
  std::vector<uint8_t> out;
  out.reserve(238);
  appendU32(out, header.attributes);
  appendFixedText(out, header.fromName, 36);
  appendFixedText(out, header.toName, 36);
  appendFixedText(out, header.subject, 72);
  appendAddress(out, header.origin);
  appendAddress(out, header.destination);
  appendStamp(out, header.written);
  appendStamp(out, header.arrived);
  // A negative offset wraps modulo 65536: -60 is stored as 0xFFC4.
  appendU16(out, static_cast<uint16_t>(header.utcOffset));
  appendU32(out, header.replyTo);
  for (uint32_t reply : header.replies) appendU32(out, reply);
  appendU32(out, header.uniqueId);
  appendFixedText(out, header.dateText, 20);
  return out;
}

}  // namespace zub
