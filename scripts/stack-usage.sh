#!/usr/bin/env bash
# Checks how much stack the signal libraries (the core zkchord_dsp and the host
# chain zkchord_chain) use: builds them with gcc's -fstack-usage and
# -fcallgraph-info=su (-DZKCHORD_STACK_USAGE=ON) and fails
#   - if any function's frame exceeds 16 KB, or any frame is dynamic and unbounded;
#   - if the deepest call path from SignalPath::ProcessMono or ::ProcessPanned,
#     or from the live engine's LivePath::Process, with HostChain::Process's own
#     path above it, exceeds 40 KB.
# It prints the worst frames and the deepest path.
#
# The path is summed over gcc's call graph of every object of those libraries:
# each function's own frame plus the deepest of its callees, through functions of
# any of them (inlined calls are part of their caller's frame). A call through a
# pointer (the kernels cpu::Pick chose at load, the glue's FrameHost) is charged
# the deepest path of any library function whose address the objects take (every
# reference to a function in their relocations other than a call), which bounds
# every kernel. Frames outside the libraries (FFTW, libm, the C++ runtime, the
# glue's FrameHost operations) are not counted; the path's calls into them are
# listed.
#
#   scripts/stack-usage.sh [--build DIR]     (default build/stack-usage)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="build/stack-usage"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    *) echo "usage: $0 [--build DIR]" >&2; exit 2 ;;
  esac
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZKCHORD_WERROR=ON -DZKCHORD_STACK_USAGE=ON \
  -DBUILD_TESTING=OFF >/dev/null
libraries=(zkchord_dsp zkchord_chain)
cmake --build "$build" -j"$(nproc)" --target "${libraries[@]}" >/dev/null

# The objects the build has now (a removed source leaves its old files behind).
objects="$(ninja -C "$build" -t targets all | sed -n 's/^\(CMakeFiles\/\(zkchord_dsp\|zkchord_chain\)\.dir\/.*\.o\): .*/\1/p')"
[ -n "$objects" ] || { echo "stack-usage: no objects found in $build" >&2; exit 1; }

python3 - "$build" "$objects" <<'PY'
import os, re, subprocess, sys

build, objects = sys.argv[1], sys.argv[2].split()
frame_limit, path_limit = 16 * 1024, 40 * 1024
entry_re = re.compile(r"\bzk::(SignalPath::Process(Mono|Panned)|LivePath::Process)\(")
chain_re = re.compile(r"\bzk::HostChain::Process\(")

frames = []    # (bytes, kind, place, name) of every function, from the .su files
defined = {}   # call graph node (a symbol, a local one after its source) -> bytes
calls = {}     # node -> callee nodes
node_at = {}   # file:line:column -> node
sources = {}   # object -> its source, which names its local symbols in the graph
node_re = re.compile(r'node: \{ title: "([^"]*)" label: "([^"]*)"')
edge_re = re.compile(r'edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)"')
for obj in objects:
    stem = os.path.join(build, obj[:-2])
    for suffix in (".su", ".ci"):
        if not os.path.exists(stem + suffix):
            sys.exit(f"stack-usage: {stem + suffix} is missing (is the compiler gcc?)")
    for line in open(stem + ".su"):
        where_name, size, kind = line.rstrip("\n").rsplit("\t", 2)
        place, name = re.match(r"(.*?:\d+:\d+):(.*)", where_name).groups()
        frames.append((int(size), kind, place, name))
    for line in open(stem + ".ci"):
        m = re.match(r'graph: \{ title: "([^"]*)"', line)
        if m:
            sources[obj] = m.group(1)
        m = node_re.search(line)
        if m:
            title, label = m.groups()
            parts = label.split("\\n")
            sized = re.match(r"(\d+) bytes", parts[-1])
            if sized:
                defined[title] = max(defined.get(title, 0), int(sized.group(1)))
                node_at[parts[1]] = title
            continue
        m = edge_re.search(line)
        if m:
            calls.setdefault(m.group(1), set()).add(m.group(2))

def address_taken(path):
    """The functions an object refers to other than by a call: those it may call through a pointer."""
    def readelf(option):
        return subprocess.run(["readelf", option, "-W", path], check=True, capture_output=True,
                              text=True).stdout.splitlines()
    sections = {}
    for line in readelf("-S"):
        m = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)", line)
        if m:
            sections.setdefault(m.group(2), set()).add(m.group(1))
    starts, functions = {}, set()
    for line in readelf("-s"):
        cols = line.split()
        if len(cols) >= 8 and cols[3] == "FUNC":
            functions.add(cols[7])
            if cols[6].isdigit():
                starts[(cols[6], int(cols[0 + 1], 16))] = cols[7]
    taken, skip = set(), False
    source = sources.get(os.path.relpath(path, build), "")
    for line in readelf("-r"):
        if line.startswith("Relocation section"):
            name = line.split("'")[1]
            # Unwind and debug tables, and the load-time initialisers the loader calls.
            skip = any(part in name for part in (".eh_frame", ".debug", ".gcc_except_table",
                                                 ".init_array", ".fini_array"))
            continue
        cols = line.split()
        if skip or len(cols) < 5 or not cols[2].startswith("R_X86_64") or cols[2] == "R_X86_64_PLT32":
            continue
        symbol = cols[4]
        addend = int(cols[6], 16) * (-1 if cols[5] == "-" else 1) if len(cols) >= 7 else 0
        if symbol in functions:
            taken.add(symbol)
        for index in sections.get(symbol, ()):  # a section and an offset in it
            for offset in (addend, addend + 4):  # a 64-bit address, a PC-relative displacement
                if (index, offset) in starts:
                    taken.add(starts[(index, offset)])
    return taken | {f"{source}:{name}" for name in taken}

def readable(nodes):
    """Demangled names of graph nodes."""
    symbols = [node.rsplit(":", 1)[-1] for node in nodes]
    out = subprocess.run(["c++filt"], input="\n".join(symbols), check=True, capture_output=True,
                         text=True).stdout.splitlines()
    return dict(zip(nodes, out))

pointed = set()
for obj in objects:
    pointed |= address_taken(os.path.join(build, obj))

failures = []
names = readable(list(defined))
def frame_name(place, name):
    return names.get(node_at.get(place), name)
for size, kind, place, name in frames:
    if size > frame_limit:
        failures.append(f"{size} bytes > {frame_limit}: {frame_name(place, name)} ({place})")
    if "dynamic" in kind and "bounded" not in kind:
        failures.append(f"unbounded dynamic frame: {frame_name(place, name)} ({place})")
print(f"== stack usage: {len(frames)} functions of {len(objects)} objects")
print("the largest frames (bytes):")
for size, kind, place, name in sorted(frames, key=lambda f: -f[0])[:8]:
    print(f"  {size:7d}  {frame_name(place, name)}  ({kind}; {os.path.relpath(place.rsplit(':', 1)[0])})")

INDIRECT = "__indirect_call"

def deepest(node, indirect_cost, memo, active):
    """(bytes, path) of the deepest path from a library function."""
    if node in memo:
        return memo[node]
    if node in active:
        failures.append(f"recursion through {names[node]}: no bound")
        return (0, [])
    active.add(node)
    best = (0, [])
    for callee in calls.get(node, ()):
        if callee == INDIRECT:
            below = (indirect_cost[0], [INDIRECT] + indirect_cost[1])
        elif callee in defined:
            below = deepest(callee, indirect_cost, memo, active)
        else:
            below = (0, [callee])  # outside the libraries
        if below[0] > best[0] or not best[1]:
            best = below
    active.discard(node)
    memo[node] = (defined[node] + best[0], [node] + best[1])
    return memo[node]

# What a call through a pointer costs at most: the deepest path of a function whose address
# is taken, its own calls through pointers charged nothing (a kernel makes none; one that did
# would be found on the path below).
memo = {}
indirect_cost = max((deepest(n, (0, []), memo, set()) for n in pointed if n in defined),
                    default=(0, []))
starts = [n for n in defined if entry_re.search(names[n])]
if len(starts) < 3:
    failures.append("ProcessMono, ProcessPanned or LivePath::Process not found in the call graph")
memo = {}
worst = max((deepest(n, indirect_cost, memo, set()) for n in starts), default=(0, []))

print(f"a call through a pointer is charged {indirect_cost[0]} bytes, the deepest of "
      f"{len(pointed & defined.keys())} functions whose address is taken: "
      f"{' -> '.join(names[n] for n in indirect_cost[1] if n in defined)}")
print(f"the deepest processing call path: {worst[0]} bytes (limit {path_limit})")
outside = []
for node in worst[1]:
    if node in defined:
        print(f"  {defined[node]:7d}  {names[node]}")
    elif node == INDIRECT:
        print("           (through a pointer)")
    else:
        outside.append(node)
if outside:
    print("  then outside the libraries, not counted: " + ", ".join(outside))
# A host's call goes through the chain, which reaches the machine through its
# processor interface: the chain's own deepest path is added to the signal path's.
chain_starts = [n for n in defined if chain_re.search(names[n])]
if not chain_starts:
    failures.append("HostChain::Process not found in the call graph")
chain = max((deepest(n, indirect_cost, memo, set()) for n in chain_starts), default=(0, []))
through_chain = chain[0] + worst[0]
print(f"through the host chain: {chain[0]} bytes of its own, {through_chain} bytes in all")
if through_chain > path_limit:
    failures.append(f"the processing call path through the chain needs {through_chain} bytes > {path_limit}")
if failures:
    print("FAILED:\n  " + "\n  ".join(failures), file=sys.stderr)
    sys.exit(1)
print("ok: every frame within 16 KB, the processing path within 40 KB")
PY
