#!/usr/bin/env python3
# Writes store/cipher/des_sboxes.inc: the eight DES S-boxes as straight-line logic for the bitsliced
# kernels. Each output bit is split by Shannon expansion on one input at a time (the order of
# the inputs searched over all 720 per S-box for the fewest operations, counting a multiplexer as
# two), sharing every function already built and any one-operation combination of two of them.
# Every circuit is checked against the S-box table on all 64 inputs before it is written.
# Usage: scripts/des_sbox_circuits.py > store/cipher/des_sboxes.inc   (takes a few minutes)
import itertools
import sys
S = [
 [14,4,13,1,2,15,11,8,3,10,6,12,5,9,0,7, 0,15,7,4,14,2,13,1,10,6,12,11,9,5,3,8, 4,1,14,8,13,6,2,11,15,12,9,7,3,10,5,0, 15,12,8,2,4,9,1,7,5,11,3,14,10,0,6,13],
 [15,1,8,14,6,11,3,4,9,7,2,13,12,0,5,10, 3,13,4,7,15,2,8,14,12,0,1,10,6,9,11,5, 0,14,7,11,10,4,13,1,5,8,12,6,9,3,2,15, 13,8,10,1,3,15,4,2,11,6,7,12,0,5,14,9],
 [10,0,9,14,6,3,15,5,1,13,12,7,11,4,2,8, 13,7,0,9,3,4,6,10,2,8,5,14,12,11,15,1, 13,6,4,9,8,15,3,0,11,1,2,12,5,10,14,7, 1,10,13,0,6,9,8,7,4,15,14,3,11,5,2,12],
 [7,13,14,3,0,6,9,10,1,2,8,5,11,12,4,15, 13,8,11,5,6,15,0,3,4,7,2,12,1,10,14,9, 10,6,9,0,12,11,7,13,15,1,3,14,5,2,8,4, 3,15,0,6,10,1,13,8,9,4,5,11,12,7,2,14],
 [2,12,4,1,7,10,11,6,8,5,3,15,13,0,14,9, 14,11,2,12,4,7,13,1,5,0,15,10,3,9,8,6, 4,2,1,11,10,13,7,8,15,9,12,5,6,3,0,14, 11,8,12,7,1,14,2,13,6,15,0,9,10,4,5,3],
 [12,1,10,15,9,2,6,8,0,13,3,4,14,7,5,11, 10,15,4,2,7,12,9,5,6,1,13,14,0,11,3,8, 9,14,15,5,2,8,12,3,7,0,4,10,1,13,11,6, 4,3,2,12,9,5,15,10,11,14,1,7,6,0,8,13],
 [4,11,2,14,15,0,8,13,3,12,9,7,5,10,6,1, 13,0,11,7,4,9,1,10,14,3,5,12,2,15,8,6, 1,4,11,13,12,3,7,14,10,15,6,8,0,5,9,2, 6,11,13,8,1,4,10,7,9,5,0,15,14,2,3,12],
 [13,2,8,4,6,15,11,1,10,9,3,14,5,0,12,7, 1,15,13,8,10,3,7,4,12,5,6,11,0,14,9,2, 7,11,4,1,9,12,14,2,0,6,10,13,15,3,5,8, 2,1,14,7,4,10,8,13,15,12,9,0,3,5,6,11]]
ALL = (1 << 64) - 1
def var(i):  # i = 1..6, a1 is the MSB of the index
    t = 0
    for x in range(64):
        if (x >> (6 - i)) & 1: t |= 1 << x
    return t
VARS = [var(i) for i in range(1, 7)]
def outputs(box):
    res = []
    for o in range(1, 5):
        t = 0
        for x in range(64):
            a = [(x >> (6 - i)) & 1 for i in range(1, 7)]
            s = S[box][(a[0] * 2 + a[5]) * 16 + a[1] * 8 + a[2] * 4 + a[3] * 2 + a[4]]
            if (s >> (4 - o)) & 1: t |= 1 << x
        res.append(t)
    return res
def cof(f, v, val):
    # cofactor of f with variable v (truth table VARS[v]) fixed to val, extended over v
    m = VARS[v]
    sh = 1 << (5 - v)
    if val: part = f & m; return part | (part >> sh)
    part = f & ~m & ALL; return part | (part << sh)
COST = {'not': 1, 'and': 1, 'or': 1, 'xor': 1, 'andn': 1, 'mux': 2, 'muxn': 2}
class State:
    def __init__(s):
        s.memo = {VARS[i]: ('a%d' % (i + 1)) for i in range(6)}
        s.nodes = []  # (name, op, args)
        s.cost = 0
    def copy(s):
        n = State.__new__(State); n.memo = dict(s.memo); n.nodes = list(s.nodes); n.cost = s.cost; return n
    def add(s, tt, op, args):
        name = 't%d' % len(s.nodes)
        s.nodes.append((name, op, args)); s.memo[tt] = name; s.cost += COST[op]; return name
def pairsearch(st, f):
    items = list(st.memo.items())
    for i, (ta, na) in enumerate(items):
        for tb, nb in items[i + 1:]:
            if ta ^ tb == f: return ('xor', (na, nb))
            if ta & tb == f: return ('and', (na, nb))
            if ta | tb == f: return ('or', (na, nb))
            if (~ta & tb) & ALL == f: return ('andn', (na, nb))
            if (~tb & ta) & ALL == f: return ('andn', (nb, na))
    return None
def build(st, f, order, deep):
    if f in st.memo: return st.memo[f]
    nf = ~f & ALL
    if nf in st.memo: return st.add(f, 'not', (st.memo[nf],))
    p = pairsearch(st, f)
    if p: return st.add(f, p[0], p[1])
    for v in order:
        f0, f1 = cof(f, v, 0), cof(f, v, 1)
        if f0 != f1: break
    else:
        raise Exception('constant')
    V = 'a%d' % (v + 1)
    if f0 == 0: return st.add(f, 'and', (V, build(st, f1, order, deep)))
    if f1 == 0: return st.add(f, 'andn', (V, build(st, f0, order, deep)))
    if f1 == ALL: return st.add(f, 'or', (V, build(st, f0, order, deep)))
    if f0 == ALL:
        nv = build(st, ~VARS[v] & ALL, order, deep)
        return st.add(f, 'or', (nv, build(st, f1, order, deep)))
    if f1 == (~f0 & ALL): return st.add(f, 'xor', (V, build(st, f0, order, deep)))
    d = f0 ^ f1
    cands = []
    for op, base in (('mux', f0), ('muxn', f1)):
        if deep:
            t = st.copy()
            b = build(t, base, order, deep - 1); dd = build(t, d, order, deep - 1)
            cands.append((t.cost, op, base))
        else:
            cands.append((0 if base in st.memo else 1, op, base))
    cands.sort(key=lambda c: c[0])
    _, op, base = cands[0]
    b = build(st, base, order, deep); dd = build(st, d, order, deep)
    return st.add(f, op, (V, b, dd))
def synth(box, order, deep, outorder):
    st = State()
    outs = outputs(box)
    names = [None] * 4
    for o in outorder:
        names[o] = build(st, outs[o], order, deep)
    return st, names
def evaluate(st, names, box):
    outs = outputs(box)
    for x in range(64):
        env = {'a%d' % (i + 1): (x >> (5 - i)) & 1 for i in range(6)}
        for name, op, args in st.nodes:
            a = [env[n] for n in args]
            if op == 'not': r = 1 - a[0]
            elif op == 'and': r = a[0] & a[1]
            elif op == 'or': r = a[0] | a[1]
            elif op == 'xor': r = a[0] ^ a[1]
            elif op == 'andn': r = (1 - a[0]) & a[1]
            elif op == 'mux': r = a[1] ^ (a[0] & a[2])
            elif op == 'muxn': r = a[1] ^ ((1 - a[0]) & a[2])
            env[name] = r
        for o in range(4):
            assert env[names[o]] == (outs[o] >> x) & 1

def emit(best_per_box, out):
    w = out.write
    for box, (st, names) in enumerate(best_per_box):
        w('\n// S%d: %d operations.\n' % (box + 1, len(st.nodes)))
        w('template <class V>\ninline void S%d(V a1, V a2, V a3, V a4, V a5, V a6, V& o1, V& o2, V& o3, V& o4) {\n' % (box + 1))
        fn = {'not': 'Not', 'and': 'And', 'or': 'Or', 'xor': 'Xor', 'andn': 'AndNot', 'mux': 'Mux', 'muxn': 'MuxNot'}
        for name, op, args in st.nodes:
            w('  const V %s = %s(%s);\n' % (name, fn[op], ', '.join(args)))
        for o in range(4):
            w('  o%d ^= %s;\n' % (o + 1, names[o]))
        w('}\n')


if __name__ == '__main__':
    res = []
    for box in range(8):
        best = None
        for order in itertools.permutations(range(6)):
            st, names = synth(box, order, 0, (0, 1, 2, 3))
            if best is None or st.cost < best[0].cost:
                best = (st, names)
        evaluate(best[0], best[1], box)
        res.append(best)
    sys.stdout.write('// DES S-boxes 1..8 as logic on lane words, written by scripts/des_sbox_circuits.py.\n'
                     '// Inputs a1..a6 and outputs o1..o4 in FIPS 46-3 order; outputs are XORed in.\n')
    emit(res, sys.stdout)
