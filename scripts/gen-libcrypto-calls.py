#!/usr/bin/env python3
"""Writes core/io/LibCryptoCalls.cpp: the libcrypto functions the core calls, each
defined here with libcrypto's own prototype and passing its call on to
libcrypto, which is loaded the first time one is called. Run it again when the
core starts to call another libcrypto function (the link then fails naming
it): add the name below.

  scripts/gen-libcrypto-calls.py > core/io/LibCryptoCalls.cpp && scripts/check-format.sh --fix
"""
import re
import subprocess
import sys

HEADERS = ['asn1', 'bio', 'bn', 'crypto', 'err', 'evp', 'objects', 'pkcs7', 'safestack', 'ts', 'x509']
NAMES = """ASN1_INTEGER_to_BN ASN1_STRING_get0_data ASN1_STRING_length ASN1_TIME_to_tm ASN1_TYPE_free BIO_ctrl
BIO_free_all BIO_new BIO_s_mem BN_bn2hex BN_free CRYPTO_free ERR_clear_error EVP_DigestFinal_ex EVP_DigestInit_ex
EVP_DigestUpdate EVP_MD_CTX_free EVP_MD_CTX_new EVP_MD_fetch EVP_MD_get_type EVP_get_digestbyname EVP_md5 EVP_sha1
EVP_sha256 OBJ_nid2sn OBJ_obj2nid OBJ_obj2txt OBJ_txt2nid OPENSSL_sk_num OPENSSL_sk_pop_free OPENSSL_sk_value
PKCS7_SIGNER_INFO_free PKCS7_free PKCS7_get_attribute PKCS7_get_signed_attribute TS_TST_INFO_free
TS_TST_INFO_get_time X509_ALGOR_get0 X509_ATTRIBUTE_get0_object X509_ATTRIBUTE_get0_type X509_NAME_print_ex
X509_SIG_free X509_SIG_get0 X509_find_by_issuer_and_serial X509_get0_notAfter X509_get0_notBefore
X509_get0_serialNumber X509_get_issuer_name X509_get_subject_name d2i_ASN1_SEQUENCE_ANY d2i_PKCS7
d2i_PKCS7_SIGNER_INFO d2i_TS_TST_INFO d2i_X509_SIG""".split()
TYPE_WORDS = {'int', 'long', 'char', 'void', 'unsigned', 'signed', 'short', 'size_t', 'const', 'struct', 'double',
              'uint32_t', 'uint64_t', 'time_t', 'int64_t'}

source = ''.join(f'#include <openssl/{h}.h>\n' for h in HEADERS)
pre = subprocess.run(['cpp', '-P', '-xc'], input=source, capture_output=True, text=True, check=True).stdout
declarations = [re.sub(r'\s+', ' ', d) for d in pre.replace('{', ';').replace('}', ';').split(';')]


def split_params(text):
    params, depth, current = [], 0, ''
    for ch in text:
        if ch == ',' and depth == 0:
            params.append(current.strip())
            current = ''
            continue
        depth += ch == '('
        depth -= ch == ')'
        current += ch
    if current.strip():
        params.append(current.strip())
    return [] if params == ['void'] else params


def named(param, index):
    pointer = re.search(r'\(\s*\*\s*(\w*)\s*\)', param)
    if pointer:
        if pointer.group(1):
            return param, pointer.group(1)
        name = f'a{index}'
        return param[:pointer.start()] + f'(*{name})' + param[pointer.end():], name
    last = re.findall(r'\w+', param)[-1]
    if last in TYPE_WORDS or last[0].isupper() or param.rstrip().endswith('*'):
        name = f'a{index}'
        return f'{param} {name}', name
    return param, last


out = [
    '// The libcrypto functions the core calls, each passing its call on to',
    '// libcrypto, which is loaded the first time one is called: most commands',
    '// compute no digest, and mapping the library at every start cost more than',
    '// reading a small file\'s headers. Written by scripts/gen-libcrypto-calls.py.',
    '// NOLINTBEGIN',
    '',
]
out += [f'#include <openssl/{h}.h>' for h in HEADERS]
out += ['', '#include "io/LibCrypto.h"', '', 'extern "C" {', '']
for name in NAMES:
    found = None
    for declaration in declarations:
        match = re.search(r'(^|[\s*])' + name + r'\s*\(', declaration)
        if match and 'typedef' not in declaration:
            found = declaration
            break
    if not found:
        sys.exit(f'no declaration of {name}')
    start = found.index(name + '(') if name + '(' in found else re.search(name + r'\s*\(', found).start()
    result = found[:start].strip()
    result = re.sub(r'^(extern\s+)', '', result).replace('__attribute__ ((__deprecated__))', '').strip()
    rest = found[start + len(name):].strip()
    depth, end = 0, 0
    for i, ch in enumerate(rest):
        depth += ch == '('
        depth -= ch == ')'
        if depth == 0:
            end = i
            break
    params = split_params(rest[1:end])
    pairs = [named(p, i) for i, p in enumerate(params)]
    signature = ', '.join(p for p, _ in pairs) or 'void'
    args = ', '.join(n for _, n in pairs)
    out.append(f'{result} {name}({signature}) {{')
    out.append(f'    static const auto real = reinterpret_cast<decltype(&{name})>(LibCryptoFunction("{name}"));')
    out.append(f'    return real({args});')
    out.append('}')
    out.append('')
out += ['}  // extern "C"', '// NOLINTEND', '']
print('\n'.join(out))
