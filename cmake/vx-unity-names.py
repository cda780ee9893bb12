#!/usr/bin/env python3
"""Names a C++ source defines for itself alone, for grouping sources into unity batches.

Usage: vx-unity-names.py LISTING OUT BATCH

A unity batch compiles several sources as one: two sources that each define a name of their own
(in an anonymous namespace, as a file-level static or as a macro) clash there. LISTING holds lines
"<target>\t<source>"; this writes to OUT a line "<target>\t<source>\t<group>" for each source that
can share a batch (VxUnity.cmake): the sources of a target are put, in their listed order, into the
first group of at most BATCH sources none of which defines one of the source's file-level names
(outside any named scope of its own: the entities of its anonymous namespaces, its file-level
statics, its macros, the types it defines), so two sources with the same helper's name simply go
to different batches. A source left alone in its group is not written: it compiles on its own.

The sources are formatted by clang-format (one declaration head per line, braces on their own line
for namespaces and functions), which keeps this scan simple; it errs towards finding too many names,
which only moves a source to another batch.
"""
import re
import sys

IDENT = re.compile(r"[A-Za-z_]\w*")
KEYWORDS = {
    "const", "constexpr", "consteval", "constinit", "static", "inline", "extern", "thread_local",
    "volatile", "unsigned", "signed", "long", "short", "int", "char", "bool", "void", "double",
    "float", "auto", "struct", "class", "union", "enum", "typename", "template", "using", "typedef",
    "noexcept", "override", "final", "mutable", "explicit", "virtual", "friend", "operator",
    "decltype", "return", "namespace", "std", "size_t", "uint8_t", "uint16_t", "uint32_t",
    "uint64_t", "int8_t", "int16_t", "int32_t", "int64_t", "wchar_t", "char16_t", "char32_t",
}


def strip(text):
    """The text less comments, string and character literals (kept as empty quotes)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if m:
                end = text.find(")" + m.group(1) + '"', i)
                i = n if end < 0 else end + len(m.group(1)) + 2
                out.append('""')
            else:
                out.append(c)
                i += 1
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append(c + c)
        else:
            out.append(c)
            i += 1
    return "".join(out)


def declared_name(head):
    """The name a declaration head declares ("static int f(int" -> f), or None."""
    head = re.sub(r"template\s*<[^;{]*?>\s*", "", head)
    head = head.strip()
    if not head or head.startswith("#") or head.startswith("namespace "):
        return None
    # A using-declaration ("using std::string") may be repeated; an alias ("using X = ...") not.
    if head.startswith("using ") and "=" not in head:
        return None
    m = re.match(r"(?:typedef\s.*?\b)?(?:struct|class|union|enum(?:\s+class)?)\s+(?:\[\[.*?\]\]\s*)?([A-Za-z_]\w*)", head)
    if m and not head.startswith("typedef"):
        return m.group(1)
    m = re.match(r"using\s+([A-Za-z_]\w*)\s*=", head)
    if m:
        return m.group(1)
    m = re.search(r"operator\s*([^\s(]+)\s*\(", head)
    if m:
        return "operator" + m.group(1)
    # The last identifier before the first '(' (a function), '=', '[' or '{' (a variable).
    cut = len(head)
    for stop in "(=[{":
        at = head.find(stop)
        if 0 <= at < cut:
            cut = at
    names = [w for w in IDENT.findall(head[:cut]) if w not in KEYWORDS]
    return names[-1] if names else None


def clean(head):
    """A statement head less the macro invocations before it (VX_IMPLEMENT_CLASSNAME(A) has no
    semicolon of its own, so it heads the next declaration)."""
    h = " ".join(head.split())
    while True:
        m = re.match(r"[A-Z][A-Z0-9_]*\s*\([^()]*\)\s*(?=\S)", h)
        if not m:
            return h
        h = h[m.end():]


def names_of(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            raw = f.read()
    except OSError:
        return set()
    names = set()
    for m in re.finditer(r"^\s*#\s*define\s+([A-Za-z_]\w*)", raw, re.M):
        names.add("#" + m.group(1))
    text = strip(raw)
    # Preprocessor lines out (their names are taken above).
    text = re.sub(r"^\s*#.*?(?<!\\)$", "", text, flags=re.M)
    # A stack of scopes: "anon", "named" (a named namespace), "other" (class, function, init...).
    stack = []
    head = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "{":
            h = clean("".join(head))
            # At namespace scope (any namespaces, anonymous or named, around it).
            local = all(s in ("anon", "named", "named_global") for s in stack)
            in_anon = local and "anon" in stack
            if re.fullmatch(r"(inline\s+)?namespace", h):
                stack.append("anon")
            elif re.fullmatch(r"(inline\s+)?namespace\s+[\w:]+", h) or h.startswith('extern ""'):
                stack.append("named_global" if not stack and h.startswith('extern ""') else "named")
            else:
                macro = re.fullmatch(r"[A-Z][A-Z0-9_]*\s*\(.*\)", h)
                if in_anon and macro:
                    # A macro that opens a body (a test: TEST_F(Suite, Name) {) defines what its
                    # arguments name.
                    names.add(re.sub(r"\s+", "", h))
                elif in_anon:
                    name = declared_name(h)
                    if name:
                        names.add(name)
                elif local and re.match(r"(template\s*<.*>\s*)?(static|struct|class|union|enum)\b", h):
                    # A file-level static, or a type a source defines for itself outside an
                    # anonymous namespace (two such types of one name clash in a batch).
                    name = declared_name(h)
                    if name:
                        names.add(name)
                stack.append("other")
            head = []
        elif c == "}":
            if stack:
                stack.pop()
            head = []
        elif c == ";":
            h = clean("".join(head))
            at_file = all(s in ("anon", "named", "named_global") for s in stack)
            if at_file and h:
                if h.startswith("using namespace"):
                    pass
                elif "anon" in stack:
                    name = declared_name(h)
                    if name:
                        names.add(name)
                elif re.match(r"(template\s*<.*>\s*)?static\b", h):
                    name = declared_name(h)
                    if name:
                        names.add(name)
            head = []
        else:
            head.append(c)
        i += 1
    return names


def main():
    listing, out, batch = sys.argv[1], sys.argv[2], int(sys.argv[3])
    targets = {}
    with open(listing, encoding="utf-8") as f:
        for line in f:
            target, _, source = line.rstrip("\n").partition("\t")
            if source:
                targets.setdefault(target, []).append(source)
    scanned = {}
    lines = []
    for target, sources in targets.items():
        groups = []  # [names defined by its sources, its sources]
        for source in sources:
            if source not in scanned:
                scanned[source] = names_of(source)
            names = scanned[source]
            for group in groups:
                if len(group[1]) < batch and not (group[0] & names):
                    group[0] |= names
                    group[1].append(source)
                    break
            else:
                groups.append([set(names), [source]])
        for number, (_, members) in enumerate(groups):
            if len(members) > 1:
                for source in members:
                    lines.append(f"{target}\t{source}\t{number}\n")
    with open(out, "w", encoding="utf-8") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
