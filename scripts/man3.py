#!/usr/bin/env python3
"""Usage: scripts/man3.py [FOLDER]

Writes the manual page of every operation of include/vek/uVek.h
(docs/man/NAME.3, or FOLDER/NAME.3) from the header: its declaration, its
comment as the description and the reasons of its failures; and vek(3),
whose Conventions are the header's and the rest as docs/man/vek.3 has it.
A new operation needs its one-line summary in SUMMARY below and a line in
vek(3)'s SEE ALSO; tests/lib/manpages_test.sh checks that the pages are
the ones this writes."""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
header = open(os.path.join(ROOT, 'include/vek/uVek.h'), encoding='utf-8').read()
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'docs/man')
SUMMARY = {
 'VEKCreate': 'create a table file',
 'VEKOpen': 'open a table file',
 'VEKGet': 'read a record at a position of an order',
 'VEKAdd': 'add a record',
 'VEKDel': 'delete a record at a position of an order',
 'VEKPut': 'replace a record at a position of an order',
 'VEKBeginBatch': 'start a batch of changes',
 'VEKEndBatch': 'commit or undo a batch of changes',
 'VEKCheck': 'check a whole table file',
 'VEKFind': 'find where a key stands in an index order',
 'VEKFormatVersion': 'the format version of an open table\\(aqs file',
 'VEKCanWrite': 'whether changes to an open table can be written',
 'VEKAlter': 'change the fields and indexes of a table file',
 'VEKOpenView': 'open a view: the records of an order that satisfy conditions',
 'VEKViewCount': 'the number of records in a view',
 'VEKCloseView': 'close a view',
 'VEKRefresh': 'move an open table to the newest committed state of its file',
 'VEKClose': 'close a table',
 'VEKLastError': 'the reason why the last failed call of this thread failed',
}
RETURNS = {
 'VEKOpenView': 'The view\\(aqs number (from 256, VEK_FIRST_VIEW, up), which VEKGet, VEKDel, VEKPut and VEKFind take where they take an index; 0 on failure.',
 'VEKViewCount': 'The number of records in the view, or \\-1 on failure.',
 'VEKRefresh': '1 when the table now shows another state than before, 0 when nothing changed, \\-1 on failure.',
 'VEKOpen': 'The open table, owned by the engine until\n.BR VEKClose (3);\nNULL when the open failed.',
 'VEKFormatVersion': 'The format version (4), or 0 on failure.',
 'VEKClose': 'None.',
 'VEKCanWrite': 'Nonzero when changes to the table can be written; 0 when its file could only be opened for\nreading, when no table was given or when it is not open (the reason says which).\nIt changes nothing either way.',
 'VEKCloseView': 'Nonzero when the view was closed; 0 when it is not an open view of the table, when no\ntable was given or when the table is not open. Nothing changes then.',
 'VEKBeginBatch': 'Nonzero when the batch has begun; 0 when it was refused or failed: no batch has begun and\nnothing changed.',
 'VEKEndBatch': 'Nonzero when the batch was committed (commit nonzero) or undone (commit 0); 0 when no batch\nwas under way, or when the commit failed: the batch is over then all the same, its changes\nundone.',
 'VEKLastError': 'The reason: a NUL\\-terminated UTF\\-8 string owned by the engine, valid until the next call of this thread.',
}
SEE_ALSO = {
 'VEKCreate': ['VEKOpen', 'VEKAlter'], 'VEKOpen': ['VEKClose', 'VEKCreate', 'VEKCanWrite', 'VEKFormatVersion'],
 'VEKGet': ['VEKFind', 'VEKAdd'], 'VEKAdd': ['VEKGet', 'VEKBeginBatch'],
 'VEKDel': ['VEKGet', 'VEKBeginBatch', 'VEKRefresh'], 'VEKPut': ['VEKGet', 'VEKBeginBatch', 'VEKRefresh'],
 'VEKBeginBatch': ['VEKEndBatch', 'VEKRefresh'], 'VEKEndBatch': ['VEKBeginBatch'],
 'VEKCheck': ['VEKOpen'], 'VEKFind': ['VEKGet'], 'VEKFormatVersion': ['VEKOpen'], 'VEKCanWrite': ['VEKOpen'],
 'VEKAlter': ['VEKCreate', 'VEKClose'],
 'VEKOpenView': ['VEKViewCount', 'VEKCloseView', 'VEKGet'], 'VEKViewCount': ['VEKOpenView'], 'VEKCloseView': ['VEKOpenView'], 'VEKRefresh': ['VEKOpen', 'VEKOpenView'], 'VEKClose': ['VEKOpen'], 'VEKLastError': [],
}
def esc(t):
    t = t.replace('\\', '\\e').replace('-', '\\-')
    lines = []
    for l in t.split('\n'):
        if l.startswith(('.', "'")): l = '\\&' + l
        lines.append(l)
    return '\n'.join(lines)

# comment + declaration pairs
pat = re.compile(r'/\*((?:(?!\*/).)*?)\*/\s*VEK_API\s+([^;]*?)\b(VEK[A-Za-z]+)\(([^;]*?)\);', re.S)
for m in pat.finditer(header):
    comment, result, name, args = m.groups()
    if name not in SUMMARY:
        sys.exit('%s has no summary in SUMMARY' % name)
    text = '\n'.join(l.strip()[2:] if l.strip().startswith('* ') else l.strip().lstrip('*').strip() for l in comment.strip().split('\n'))
    text = text.strip()
    parts = re.split(r'\n?On (?:failure|0) the reason ', text, maxsplit=1)
    desc = parts[0].strip()
    reasons = ('The reason that ' + '\n.BR VEKLastError (3)\ngives ' + parts[1].strip()) if len(parts) > 1 else None
    # paragraphs: list items "- " become .IP
    out = []
    out.append('.TH %s 3 "December 2026" "libvek 1.2" "VEK table engine"' % name.upper())
    out.append('.SH NAME\n%s \\- %s' % (name, SUMMARY[name]))
    out.append('.SH LIBRARY\nVEK table engine\n.RI ( libvek ", " \\-lvek )')
    decl = ' '.join((result + name + '(' + args + ');').split())
    syn = '.nf\n.B #include <vek/uVek.h>\n.PP\n'
    if name == 'VEKAlter':
        syn += '.BI "typedef uint8_t (*VEKProgress)(void *" context ", int64_t " done ", int64_t " total );\n.PP\n'
    syn += '.B ' + esc(decl).replace('"', '\\(dq') + '\n.fi'
    out.append('.SH SYNOPSIS\n' + syn)
    body = []
    kind, cur = None, []
    def flush():
        if cur:
            text_ = '\n'.join(l.strip() for l in cur)
            body.append(('.IP \\(bu 2\n' if kind == 'item' else '.PP\n') + esc(text_))
    for line in desc.split('\n'):
        if line.startswith('- '):
            flush(); kind, cur = 'item', [line[2:]]
        elif kind == 'item' and line.startswith('  '):
            cur.append(line)
        elif kind == 'item' or kind is None:
            flush(); kind, cur = 'para', [line]
        else:
            cur.append(line)
    flush()
    if name == 'VEKAlter':
        body.append('.PP\nThe progress callback: reports how far VEKAlter has come: done of total\nsteps (both grow with the record count; total may change once between\nstages). Called on the thread that called VEKAlter. Returning 0 cancels the change.')
    out.append('.SH DESCRIPTION\n' + '\n'.join(body))
    if name in RETURNS:
        out.append('.SH RETURN VALUE\n' + RETURNS[name])
    elif name in ('VEKAdd', 'VEKDel', 'VEKPut'):
        out.append('.SH RETURN VALUE\nNonzero on success; 0 when the call was refused or failed, having changed nothing\n(inside a batch, see\n.BR VEKBeginBatch (3)).')
    else:
        out.append('.SH RETURN VALUE\nNonzero on success; 0 when the call was refused or failed, having changed nothing.')
    if reasons:
        out.append('.SH ERRORS\n' + reasons.replace(parts[1].strip(), esc(parts[1].strip())))
    out.append('.SH NOTES\nThe conventions that every operation follows (who owns what, positions and\nindex numbers, programs that share a table, durability, threads) are in\n.BR vek (3).')
    sa = ['vek (3)'] + ['%s (3)' % s for s in SEE_ALSO.get(name, [])] + (['VEKLastError (3)'] if name != 'VEKLastError' else [])
    out.append('.SH SEE ALSO\n' + ',\n'.join('.BR ' + s for s in sa))
    open(os.path.join(OUT, '%s.3' % name), 'w', encoding='utf-8').write('\n'.join(out) + '\n')

# vek(3): its Conventions are the list at the top of the header, each item
# a bullet paragraph; the rest of the page stays as it is.
top = re.match(r'/\*(.*?)\*/', header, re.S).group(1)
lines = [l.strip()[2:] if l.strip().startswith('* ') else l.strip().lstrip('*').strip() for l in top.split('\n')]
items = []
for line in lines[lines.index('Conventions') + 1:]:
    if line.startswith('- '):
        items.append([line[2:]])
    elif line and items:
        items[-1].append(line)
conventions = '.SS Conventions\n' + ''.join('.IP \\(bu 2\n' + esc('\n'.join(l.strip() for l in item)) + '\n' for item in items)
page = open(os.path.join(ROOT, 'docs/man/vek.3'), encoding='utf-8').read()
page = re.sub(r'\.SS Conventions\n.*?(?=\.SH )', lambda _: conventions, page, count=1, flags=re.S)
open(os.path.join(OUT, 'vek.3'), 'w', encoding='utf-8').write(page)
