#!/usr/bin/python3
"""Fails when object files of the platform layer call each other in a circle.

An object file uses another when one of its undefined symbols is defined strongly
(text, data, read-only data or bss) in the other; inline and template code, defined
weakly in many files, makes no edge. Prints each circle's files.
"""
import pathlib
import subprocess
import sys


def symbols(obj):
    out = subprocess.run(["nm", "--defined-only", str(obj)], capture_output=True, text=True, check=True).stdout
    defined = {line.split()[-1] for line in out.splitlines() if len(line.split()) == 3 and line.split()[1] in "TDRB"}
    out = subprocess.run(["nm", "--undefined-only", str(obj)], capture_output=True, text=True, check=True).stdout
    used = {line.split()[-1] for line in out.splitlines() if line.split()}
    return defined, used


def circles(graph):
    """Tarjan's strongly connected components with more than one file."""
    index, low, stack, on_stack, found, counter = {}, {}, [], set(), [], [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for peer in graph[node]:
            if peer not in index:
                visit(peer)
                low[node] = min(low[node], low[peer])
            elif peer in on_stack:
                low[node] = min(low[node], index[peer])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for node in graph:
        if node not in index:
            visit(node)
    return found


def main():
    build = pathlib.Path(sys.argv[1])
    source = pathlib.Path(__file__).resolve().parents[2] / "platform"
    names = {}
    for obj in sorted((build / "platform" / "CMakeFiles").glob("platform_*.dir/*/*.cpp.o")):
        name = str(obj.relative_to(obj.parents[1]))[: -len(".o")]
        # Only what the sources build today: a tree keeps the objects of files since removed.
        if obj.parents[1].name != "platform_testing.dir" and (source / name).exists():
            names[obj] = name
    objects = list(names)
    if not objects:
        print(f"no object files of the layer under {build}")
        return 1
    table = {o: symbols(o) for o in objects}
    owner = {}
    for o, (defined, _) in table.items():
        for symbol in defined:
            owner.setdefault(symbol, o)
    graph = {names[o]: sorted({names[owner[s]] for s in used if s in owner and owner[s] != o})
             for o, (_, used) in table.items()}
    found = circles(graph)
    for component in found:
        print("these files call each other in a circle:", " ".join(component))
    print(f"{len(objects)} object files, {sum(len(p) for p in graph.values())} uses, {len(found)} circles")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
