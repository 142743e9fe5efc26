/*
 * Carries a status message through LV2 atoms in both directions. The writing side forges one
 * object, placed at frame 0 of a sequence that takes over the port's buffer, and reports success
 * only for a complete one. The reading side walks an object's properties, takes over those that
 * pass their type and range checks and leaves the rest as the caller had them. A request for the
 * status is a separate, empty patch:Get object. Both sides compare or write URIDs from the same
 * table, so MapStatusUris has to fill it first.
 */
#include "lv2/status_message.h"

#include <lv2/patch/patch.h>

#include <cmath>
#include <cstring>

#include "harmony/scales.h"
#include "chain/plugin_controls.h"
#include "ui/status_model.h"

namespace zk::lv2 {
namespace {

#define ZK_STATUS_URI "urn:zkchord:status"

// Bounds of the values a message may carry; anything else is not ours.
constexpr int32_t kLargestByte = 255;
constexpr int32_t kLowestNote = -128;
constexpr int32_t kHighestNote = 255;
constexpr float kHighestHz = 1.0e6f;

LV2_URID Map(const LV2_URID_Map& map, const char* uri) { return map.map(map.handle, uri); }

bool InRange(int32_t value, int32_t lowest, int32_t highest) { return value >= lowest && value <= highest; }

// Rounds up to the next multiple of 8, the alignment of atoms inside a container: 20 becomes 24,
// and 24 stays 24.
uint32_t Padded(uint32_t size) { return (size + 7u) & ~7u; }

// An atom's header and body lie within `size` bytes.
bool Fits(const LV2_Atom* atom, uint32_t size) {
    // The first test keeps the subtraction from wrapping below zero; adding the header to
    // atom->size instead could overflow on a huge claimed size.
    return size >= sizeof(LV2_Atom) && atom->size <= size - sizeof(LV2_Atom);
}

// Writes `target` only when type, size and range all hold, so a rejected value leaves the earlier
// one in place.
bool ReadInt(const LV2_Atom& value, const StatusUris& uris, int32_t lowest, int32_t highest,
             int32_t& target) {
    if (value.type != uris.atomInt || value.size != sizeof(int32_t)) return false;
    const int32_t read = reinterpret_cast<const LV2_Atom_Int&>(value).body;
    if (!InRange(read, lowest, highest)) return false;
    target = read;
    return true;
}

void ReadHz(const LV2_Atom& value, const StatusUris& uris, float& target) {
    if (value.type != uris.atomFloat || value.size != sizeof(float)) return;
    const float read = reinterpret_cast<const LV2_Atom_Float&>(value).body;
    // NaN and infinity are refused along with negative values, so the target stays a finite
    // number.
    if (std::isfinite(read) && read >= 0.0f && read <= kHighestHz) target = read;
}

// A vector of up to 16 ints, each a NoteNumber or 0; missing entries are 0.
void ReadNotes(const LV2_Atom& value, const StatusUris& uris, int32_t (&target)[kStatusNoteCount]) {
    if (value.type != uris.atomVector || value.size < sizeof(LV2_Atom_Vector_Body)) return;
    const auto& vector = reinterpret_cast<const LV2_Atom_Vector&>(value);
    if (vector.body.child_type != uris.atomInt || vector.body.child_size != sizeof(int32_t)) return;
    // A body of 72 bytes holds an 8-byte vector header and 64 bytes of elements, which gives 16
    // entries.
    const auto count = static_cast<uint32_t>((value.size - sizeof(LV2_Atom_Vector_Body)) / sizeof(int32_t));
    if (count > kStatusNoteCount) return;
    // Gathered aside first: one entry out of range rejects the whole vector and leaves `target`
    // untouched, while a shorter vector gets its zeros from here.
    int32_t read[kStatusNoteCount] = {};
    std::memcpy(read, &vector.body + 1, count * sizeof(int32_t));
    for (int32_t note : read) {
        if (!InRange(note, kLowestNote, kHighestNote)) return;
    }
    std::memcpy(target, read, sizeof read);
}

// Unknown keys fall through without effect, and a refused value counts as absent; neither stops
// the reading of the properties after it.
void ReadProperty(const LV2_Atom_Property_Body& property, const StatusUris& uris, StatusMessage& message) {
    const LV2_URID key = property.key;
    const LV2_Atom& value = property.value;
    if (key == uris.pitchDetect) ReadInt(value, uris, 0, kLargestByte, message.pitchDetect);
    else if (key == uris.mode) ReadInt(value, uris, 0, kLargestByte, message.mode);
    else if (key == uris.root) ReadInt(value, uris, 0, 11, message.root);
    else if (key == uris.scale) ReadInt(value, uris, 0, kScaleCount - 1, message.scale);
    else if (key == uris.scaleShift) ReadInt(value, uris, 0, kLargestByte, message.scaleShift);
    else if (key == uris.vonkHack) ReadInt(value, uris, 0, kLargestByte, message.vonkHack);
    else if (key == uris.currentHz) ReadHz(value, uris, message.currentHz);
    else if (key == uris.detectedNote) ReadInt(value, uris, kLowestNote, kHighestNote, message.detectedNote);
    else if (key == uris.trackCount) ReadInt(value, uris, 0, kStatusNoteCount, message.trackCount);
    else if (key == uris.notes) ReadNotes(value, uris, message.notes);
}

// The object `atom` of type `otype` within `size` bytes, or null.
const LV2_Atom_Object* ObjectOf(const void* atom, uint32_t size, const StatusUris& uris, LV2_URID otype) {
    const auto* object = static_cast<const LV2_Atom_Object*>(atom);
    if (atom == nullptr || !Fits(&object->atom, size)) return nullptr;
    // The type and body size are checked before otype is read, since a shorter body would not
    // contain that field.
    if (object->atom.type != uris.atomObject || object->atom.size < sizeof(LV2_Atom_Object_Body)) {
        return nullptr;
    }
    return object->body.otype == otype ? object : nullptr;
}

}  // namespace

// URIDs are numbers handed out by the host at run time, so they hold only for the map they came
// from.
void MapStatusUris(const LV2_URID_Map& map, StatusUris& uris) {
    uris.atomInt = Map(map, LV2_ATOM__Int);
    uris.atomFloat = Map(map, LV2_ATOM__Float);
    uris.atomVector = Map(map, LV2_ATOM__Vector);
    uris.atomObject = Map(map, LV2_ATOM__Object);
    uris.atomSequence = Map(map, LV2_ATOM__Sequence);
    uris.eventTransfer = Map(map, LV2_ATOM__eventTransfer);
    uris.patchGet = Map(map, LV2_PATCH__Get);
    uris.status = Map(map, ZK_STATUS_URI "#Status");
    uris.pitchDetect = Map(map, ZK_STATUS_URI "#pitchDetect");
    uris.mode = Map(map, ZK_STATUS_URI "#mode");
    uris.root = Map(map, ZK_STATUS_URI "#root");
    uris.scale = Map(map, ZK_STATUS_URI "#scale");
    uris.scaleShift = Map(map, ZK_STATUS_URI "#scaleShift");
    uris.vonkHack = Map(map, ZK_STATUS_URI "#vonkHack");
    uris.currentHz = Map(map, ZK_STATUS_URI "#currentHz");
    uris.detectedNote = Map(map, ZK_STATUS_URI "#detectedNote");
    uris.trackCount = Map(map, ZK_STATUS_URI "#trackCount");
    uris.notes = Map(map, ZK_STATUS_URI "#notes");
}

StatusMessage DefaultStatusMessage() { return DefaultStatusSnapshot(); }

bool ForgeStatus(LV2_Atom_Forge& forge, const StatusUris& uris, const StatusMessage& message) {
    // The forge reports a vector whose header fits but whose elements do not
    // as written: only a whole message may begin.
    if (forge.sink != nullptr || forge.offset > forge.size || forge.size - forge.offset < kStatusAtomBytes) {
        return false;
    }
    // Remembered because the object may start anywhere in the forge's buffer; the size check at
    // the end needs the distance from here.
    const size_t start = forge.offset;
    LV2_Atom_Forge_Frame frame;
    if (lv2_atom_forge_object(&forge, &frame, 0, uris.status) == 0) return false;
    const struct {
        LV2_URID key;
        int32_t value;
    } ints[] = {
        {uris.pitchDetect, message.pitchDetect}, {uris.mode, message.mode},
        {uris.root, message.root},               {uris.scale, message.scale},
        {uris.scaleShift, message.scaleShift},   {uris.vonkHack, message.vonkHack},
        {uris.detectedNote, message.detectedNote}, {uris.trackCount, message.trackCount},
    };
    bool ok = true;
    for (const auto& entry : ints) {
        // After the first failure the short circuit writes nothing further, so no later key or
        // value lands behind a gap.
        ok = ok && lv2_atom_forge_key(&forge, entry.key) != 0 && lv2_atom_forge_int(&forge, entry.value) != 0;
    }
    ok = ok && lv2_atom_forge_key(&forge, uris.currentHz) != 0 &&
         lv2_atom_forge_float(&forge, message.currentHz) != 0;
    ok = ok && lv2_atom_forge_key(&forge, uris.notes) != 0 &&
         lv2_atom_forge_vector(&forge, sizeof(int32_t), uris.atomInt, kStatusNoteCount, message.notes) != 0;
    // Runs after a failure too: the forge's stack points at the local frame, which must be
    // unlinked before this function returns.
    lv2_atom_forge_pop(&forge, &frame);
    // With 16 notes the sizes add up to 16 for the object header, nine scalar properties of 24 and
    // 88 for the notes, 320 bytes in all.
    return ok && forge.offset - start == kStatusAtomBytes;
}

// Expects port.atom.size to hold the body capacity on entry and leaves the size of the written
// sequence there. With a null message, or too little room for the event, the port gets a valid
// empty sequence and the result is false.
bool WriteStatusSequence(LV2_Atom_Forge& forge, const StatusUris& uris, LV2_Atom_Sequence& port,
                         const StatusMessage* message) {
    // Read before forging, because the sequence header written below overwrites this field.
    const uint32_t capacity = port.atom.size;
    if (capacity < sizeof(LV2_Atom_Sequence_Body)) return false;  // no room for even an empty sequence
    // The capacity excludes the atom header, which the forge writes as well, so its size is added.
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(&port), sizeof(LV2_Atom) + size_t{capacity});
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_sequence_head(&forge, &frame, 0);
    bool written = false;
    if (message != nullptr && capacity - sizeof(LV2_Atom_Sequence_Body) >= kStatusEventBytes) {
        // An event is its time stamp followed by its body, so the frame time has to be forged
        // first.
        written = lv2_atom_forge_frame_time(&forge, 0) != 0 && ForgeStatus(forge, uris, *message);
        // Anything short of the whole event is dropped: the sequence stays empty.
        if (!written) port.atom.size = sizeof(LV2_Atom_Sequence_Body);
    }
    lv2_atom_forge_pop(&forge, &frame);
    return written;
}

bool ForgeStatusRequest(LV2_Atom_Forge& forge, const StatusUris& uris) {
    LV2_Atom_Forge_Frame frame;
    if (lv2_atom_forge_object(&forge, &frame, 0, uris.patchGet) == 0) return false;
    lv2_atom_forge_pop(&forge, &frame);
    return true;
}

// Returns true for any object of the status type, even if some properties were refused or cut off;
// `message` supplies the values for those.
bool ReadStatus(const void* atom, uint32_t size, const StatusUris& uris, StatusMessage& message) {
    const LV2_Atom_Object* object = ObjectOf(atom, size, uris, uris.status);
    if (object == nullptr) return false;
    // Works on a copy that starts from the caller's values, so properties missing from the object
    // keep them.
    StatusMessage read = message;
    const auto* base = reinterpret_cast<const uint8_t*>(&object->body);
    const uint32_t end = object->atom.size;
    // Offsets count from the object's body, whose first 8 bytes are its id and otype; the
    // properties follow.
    uint32_t offset = sizeof(LV2_Atom_Object_Body);
    while (offset + sizeof(LV2_Atom_Property_Body) <= end) {
        const auto* property = reinterpret_cast<const LV2_Atom_Property_Body*>(base + offset);
        // Cannot wrap, since the loop condition has shown that the property's header fits;
        // value.size may be read for the same reason.
        const uint32_t room = end - offset - static_cast<uint32_t>(sizeof(LV2_Atom_Property_Body));
        if (property->value.size > room) break;  // cut short: the rest is unreadable
        ReadProperty(*property, uris, read);
        // An int property takes 16 bytes of header and 4 of value, 20 in all, so the next one
        // starts 24 bytes on.
        offset += Padded(static_cast<uint32_t>(sizeof(LV2_Atom_Property_Body)) + property->value.size);
    }
    // Entries beyond the voice count are empty, as in a snapshot.
    for (int t = read.trackCount; t < kStatusNoteCount; ++t) read.notes[t] = 0;
    message = read;
    return true;
}

// The object's properties are not looked at: a patch:Get counts as a status request whatever it
// names.
bool IsStatusRequest(const void* atom, uint32_t size, const StatusUris& uris) {
    return ObjectOf(atom, size, uris, uris.patchGet) != nullptr;
}

}  // namespace zk::lv2
