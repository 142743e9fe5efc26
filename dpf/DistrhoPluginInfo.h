// What DPF builds: the stereo plug-in, two audio ins and outs, MIDI in, its
// latency reported, the parameters as state, and where the build has it
// (ZKCHORD_DPF_EDITOR, X11 and cairo) the status editor, which reads the
// plug-in's status through direct access (see README.md).
#pragma once

#define DISTRHO_PLUGIN_BRAND "zk chord developers"
#define DISTRHO_PLUGIN_NAME "zk chord"
#define DISTRHO_PLUGIN_URI "urn:zkchord:harmonizer-dpf"
#define DISTRHO_PLUGIN_CLAP_ID "org.zkchord.harmonizer-stereo"

#if defined(ZKCHORD_DPF_EDITOR)
#define DISTRHO_PLUGIN_HAS_UI 1
#define DISTRHO_UI_USE_CAIRO 1
// The editor reads the plug-in instance: in VST3 the controller stays on the component.
#define DISTRHO_PLUGIN_WANT_DIRECT_ACCESS 1
#define DISTRHO_UI_DEFAULT_WIDTH 560  // ui/status_painter.h's kStatusViewWidth
#define DISTRHO_UI_DEFAULT_HEIGHT 300
#else
#define DISTRHO_PLUGIN_HAS_UI 0
#endif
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
