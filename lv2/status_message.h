// What the plug-in tells its UI: the values behind the status window's lines,
// as one atom:Object on the notify port, and the UI's request for them (a
// patch:Get object on the control input, midi_in). Encoding and decoding are
// plain functions over caller-owned buffers: no allocation, any thread.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <cstdint>

#include "boundary/status_snapshot.h"
#include "chain/status_pacer.h"

namespace zk::lv2 {

constexpr int kStatusNoteCount = kSnapshotNoteCount;

// The URIDs of the message, mapped once at instantiation.
struct StatusUris {
    LV2_URID atomInt;
    LV2_URID atomFloat;
    LV2_URID atomVector;
    LV2_URID atomObject;
    LV2_URID atomSequence;
    LV2_URID eventTransfer;  // the UI port protocol of atoms
    LV2_URID patchGet;
    LV2_URID status;         // the object type of the message
    LV2_URID pitchDetect;
    LV2_URID mode;
    LV2_URID root;
    LV2_URID scale;
    LV2_URID scaleShift;
    LV2_URID vonkHack;
    LV2_URID currentHz;
    LV2_URID detectedNote;
    LV2_URID trackCount;
    LV2_URID notes;          // atom:Vector of 16 atom:Int, NoteNumbers, 0 = none
};

// Not for the audio thread (the host's map may lock or allocate).
void MapStatusUris(const LV2_URID_Map& map, StatusUris& uris);

// The message's values: the snapshot as every status view has it.
using StatusMessage = StatusSnapshot;

// What the machine shows before any message: its defaults, no pitch, no voices.
StatusMessage DefaultStatusMessage();

// Bytes of one message as an atom (header and body), and of a request.
constexpr uint32_t kStatusAtomBytes = 320;
constexpr uint32_t kStatusRequestAtomBytes = 16;

// Bytes of one status event in a sequence (its time, then the atom), and the
// least buffer the notify port needs to carry one: the sequence's header and
// the event (the port's rsz:minimumSize).
constexpr uint32_t kStatusEventBytes = sizeof(LV2_Atom_Event) - sizeof(LV2_Atom) + kStatusAtomBytes;
constexpr uint32_t kNotifyMinimumBytes = sizeof(LV2_Atom_Sequence) + kStatusEventBytes;

// Writes the message as an object at the forge's position when all of it fits
// there; otherwise writes nothing and returns false.
bool ForgeStatus(LV2_Atom_Forge& forge, const StatusUris& uris, const StatusMessage& message);
// Writes the notify port's sequence over `port`, whose atom size is the
// capacity the host gave: empty, or holding `message` at frame 0 when it is
// not null and the whole event fits. Returns whether the event went in (a
// dropped one is for the next block). A capacity below an empty sequence's
// leaves the port alone.
bool WriteStatusSequence(LV2_Atom_Forge& forge, const StatusUris& uris, LV2_Atom_Sequence& port,
                         const StatusMessage* message);
// Writes the UI's request (a patch:Get with no subject). Returns false when it did not fit.
bool ForgeStatusRequest(LV2_Atom_Forge& forge, const StatusUris& uris);

// Reads a message from `atom`, of which at most `size` bytes may be read.
// Returns false, leaving `message` alone, unless it is a status object that
// fits in `size`. Properties of a wrong type or size, or out of range, keep
// their value in `message`; unknown keys are skipped.
bool ReadStatus(const void* atom, uint32_t size, const StatusUris& uris, StatusMessage& message);
// Whether `atom` (at most `size` bytes) is the UI's request for the status.
bool IsStatusRequest(const void* atom, uint32_t size, const StatusUris& uris);

}  // namespace zk::lv2
