// What DPF builds: the stereo plug-in, two audio ins and outs, MIDI in, its
// latency reported, no editor (see README.md), the parameters as state.
#pragma once

#define DISTRHO_PLUGIN_BRAND "zk chord developers"
#define DISTRHO_PLUGIN_NAME "zk chord"
#define DISTRHO_PLUGIN_URI "urn:zkchord:harmonizer-dpf"
#define DISTRHO_PLUGIN_CLAP_ID "org.zkchord.harmonizer-stereo"

#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_IS_SYNTH 0
#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_WANT_LATENCY 1
#define DISTRHO_PLUGIN_WANT_MIDI_INPUT 1
#define DISTRHO_PLUGIN_WANT_MIDI_OUTPUT 0
#define DISTRHO_PLUGIN_WANT_PROGRAMS 0
// DPF 1.6 offers CLAP's state extension only with state on; the state holds the parameters.
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_FULL_STATE 0

#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Pitch Shift|Stereo"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "pitch-shifter", "stereo"
