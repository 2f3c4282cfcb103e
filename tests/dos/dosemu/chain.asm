; chain.asm - DOS's memory chain checked (nasm -f bin): from the first memory control block
; (52h's list, the word before it), every block's mark must be M, or Z for the last, each
; block followed by the next. It says "CHAIN: intact, N paragraphs free" (the largest free
; block as 48h tells it), exit code 0, or "CHAIN: broken at SSSS" (the segment of the first
; bad mark, in hex), exit code 1.
	cpu 8086
	org 100h

most	equ 4096		; blocks: past that the chain goes round in a circle

start:	mov sp, stack_top
	mov bx, (image_end - $$ + 100h + 15) / 16
	mov ah, 4Ah
	int 21h
	mov ah, 52h
	int 21h
	mov ax, [es:bx-2]
	mov cx, most
.walk:	mov es, ax
	mov dl, [es:0]
	cmp dl, 'M'
	je .next
	cmp dl, 'Z'
	jne broken
.next:	add ax, [es:3]
	jc broken
	inc ax
	jz broken
	cmp dl, 'Z'
	je intact
	loop .walk
	jmp broken

intact:	mov bx, 0FFFFh
	mov ah, 48h
	int 21h
	mov dx, m_intact
	call puts
	mov ax, bx
	call putdec
	mov dx, m_free
	call puts
	mov ax, 4C00h
	int 21h

broken:	mov dx, m_broken
	call puts
	mov ax, es
	mov cx, 4
.digit:	push cx
	mov cl, 4
	rol ax, cl
	push ax
	and al, 0Fh
	add al, '0'
	cmp al, '9'
	jbe .put
	add al, 'A' - '9' - 1
.put:	mov dl, al
	mov ah, 2
	int 21h
	pop ax
	pop cx
	loop .digit
	mov dx, m_crlf
	call puts
	mov ax, 4C01h
	int 21h

puts:	mov ah, 9
	int 21h
	ret
%include 'decimal.inc'

m_intact db 'CHAIN: intact, $'
m_free	db ' paragraphs free'
m_crlf	db 13, 10, '$'
m_broken db 'CHAIN: broken at $'
	align 2
	times 128 db 0
stack_top:
image_end:
