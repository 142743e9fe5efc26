# A pitch listing on aubiopitch's grid, for a second reference beside it:
#   praat --run pitch_listing.praat SOUND HOP OFFSET FLOOR CEILING
# prints one line "time hz" for every HOP samples, line i at the time of
# sample HOP * i + OFFSET (an aubiopitch line's window centre for OFFSET
# -768 with -B 2048 -H 256); hz is 0 where Praat's own voicing decision
# (To Pitch, autocorrelation, its standard thresholds) calls the frame unvoiced.
form Pitch listing
    sentence Sound_file
    natural Hop 256
    integer Offset -768
    positive Floor 75
    positive Ceiling 600
endform
sound = Read from file: sound_file$
rate = Get sampling frequency
samples = Get number of samples
pitch = To Pitch: hop / rate, floor, ceiling
lines = floor(samples / hop) + 1
for i from 0 to lines - 1
    time = (hop * i + offset) / rate
    hz = Get value at time: time, "Hertz", "linear"
    if hz = undefined
        hz = 0
    endif
    appendInfoLine: fixed$(time, 6), " ", fixed$(hz, 3)
endfor
