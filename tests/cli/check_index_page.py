#!/usr/bin/env python3
"""Reads the index page of torrenta-batch --html strictly and prints it as JSON.

The page must be well-formed: a doctype first, every element closed in
order (void elements aside), only the elements the page is made of (an
element from a text that was not escaped fails), no character reference
that does not resolve. Printed: the column names, each body row with its
class, its cells' texts by column and its links by column, and every
http:// or https:// reference found in the file. Exit status 1 with the
reason when the page is not well-formed.
"""
import html.parser
import json
import re
import sys

VOID = {"meta", "input", "br"}
ALLOWED = {"html", "head", "meta", "title", "style", "body", "h1", "p", "div", "label", "input", "span",
           "table", "thead", "tbody", "tr", "th", "td", "button", "a", "script"}


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.stack, self.columns, self.rows = [], [], []
        self.doctype = False
        self.cell = None

    def fail(self, why):
        line, col = self.getpos()
        raise SystemExit(f"line {line}, column {col}: {why}")

    def handle_decl(self, decl):
        if decl.lower() != "doctype html" or self.stack:
            self.fail(f"unexpected declaration {decl}")
        self.doctype = True

    def handle_starttag(self, tag, attrs):
        if not self.doctype:
            self.fail("no doctype before the first element")
        if tag not in ALLOWED:
            self.fail(f"unexpected element <{tag}>")
        a = dict(attrs)
        if tag == "th":
            self.columns.append(a.get("data-col"))
        elif tag == "tr" and self.stack[-1:] == ["tbody"]:
            self.rows.append({"class": a.get("class", ""), "cells": {}, "links": {}})
        elif tag == "td":
            self.cell = [len(self.rows[-1]["cells"]), ""]
        elif tag == "a" and self.cell is not None:
            # A link of its own class (the review sheet beside the report) under that name.
            self.rows[-1]["links"][a.get("class") or self.columns[self.cell[0]]] = a.get("href")
        if tag not in VOID:
            self.stack.append(tag)

    def handle_startendtag(self, tag, attrs):
        self.fail(f"self-closing <{tag}/>")

    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            self.fail(f"</{tag}> closes {self.stack[-1:] or 'nothing'}")
        self.stack.pop()
        if tag == "td":
            self.rows[-1]["cells"][self.columns[self.cell[0]]] = self.cell[1]
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[1] += data

    def handle_entityref(self, name):
        text = html.unescape(f"&{name};")
        if text == f"&{name};":
            self.fail(f"unknown character reference &{name};")
        self.handle_data(text)

    def handle_charref(self, name):
        self.handle_data(html.unescape(f"&#{name};"))


def main():
    text = open(sys.argv[1], encoding="utf-8").read()
    page = Page()
    page.feed(text)
    page.close()
    if page.stack:
        raise SystemExit(f"elements left open: {page.stack}")
    print(json.dumps({"columns": page.columns, "rows": page.rows,
                      "external": re.findall(r"https?://[^\s\"'<>]*", text, re.IGNORECASE)}))


main()
