/* The status window's template, read by the resource script of the Windows
   build and by the code (the native window layer makes the same dialog from
   it). Plain macros only: the resource compiler preprocesses this file too. */
#pragma once

#define ZK_STATUS_TEMPLATE_ID 101
#define ZK_STATUS_CAPTION "zk chord status"

/* The labels of the five lines. */
#define ZK_LABEL_SCALE_DEGREES "Selected scale:"
#define ZK_LABEL_SCALE_NOTES "Scale as notes:"
#define ZK_LABEL_CHORD_DEGREES "Selected chord:"
#define ZK_LABEL_INPUT_PITCH "Input pitch:"
#define ZK_LABEL_GENERATED_CHORD "Generated chord:"

/* CONTROL(text, id, class, style, x, y, width, height) for each control, in template order. */
#define ZK_STATUS_CONTROLS(CONTROL)                                                 \
    CONTROL("Close", 2, "Button", 0x50010000, 130, 145, 50, 14)                     \
    CONTROL(ZK_LABEL_SCALE_DEGREES, -1, "Static", 0x50020000, 5, 10, 51, 10)        \
    CONTROL("", 1000, "Static", 0x50021000, 65, 10, 80, 10)                         \
    CONTROL(ZK_LABEL_CHORD_DEGREES, -1, "Static", 0x50020000, 5, 45, 51, 10)        \
    CONTROL("", 1001, "Static", 0x50021000, 65, 45, 80, 10)                         \
    CONTROL(ZK_LABEL_INPUT_PITCH, -1, "Static", 0x50020000, 5, 70, 40, 10)          \
    CONTROL("", 1002, "Static", 0x50021000, 65, 70, 80, 10)                         \
    CONTROL(ZK_LABEL_SCALE_NOTES, -1, "Static", 0x50020000, 5, 25, 51, 10)          \
    CONTROL("", 1003, "Static", 0x50021000, 65, 25, 80, 10)                         \
    CONTROL(ZK_LABEL_GENERATED_CHORD, -1, "Static", 0x50020000, 5, 85, 55, 10)      \
    CONTROL("", 1004, "Static", 0x50021000, 65, 85, 80, 10)
