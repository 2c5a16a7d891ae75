"""Message catalogues Debian ships, read for the texts of the orientation corpora (bench/)."""
import ast
import os
import re
import subprocess


def catalogue(domain, lang):
    """The entries (msgid, msgstr) of a catalogue under /usr/share/locale, in its order; [] where it is
    not installed."""
    mo = f"/usr/share/locale/{lang}/LC_MESSAGES/{domain}.mo"
    if not os.path.exists(mo):
        return []
    po = subprocess.run(["msgunfmt", mo], capture_output=True, text=True).stdout
    entries, cur, key = [], {}, None
    for line in po.splitlines() + [""]:
        m = re.match(r'(msgid|msgstr)\s+(".*")$', line)
        if m:
            key = m.group(1)
            cur[key] = cur.get(key, "") + ast.literal_eval(m.group(2))
        elif line.startswith('"') and key:
            cur[key] += ast.literal_eval(line)
        elif not line.strip():
            if cur:
                entries.append((cur.get("msgid", ""), cur.get("msgstr", "")))
            cur, key = {}, None
    return entries
